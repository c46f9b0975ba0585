# GNOME Shell extensions written once, put in the form the shell loads: ES modules from GNOME 45,
# the `imports` object of GNOME 43 and 44 before.
#
# tavu_gnome_extension(SOURCE dir OUTPUT dir CLASS name [GI Gio ...] [UI Main=main ...])
#   SOURCE holds metadata.json.in (its shell versions as @TAVU_SHELL_VERSIONS@) and body.js,
#   which uses the GI libraries and shell modules named here as free names and defines CLASS,
#   a class with enable() and disable(). Writes OUTPUT/extension.js and OUTPUT/metadata.json in
#   the form TAVU_GNOME_SHELL_MODULES chooses.

# Which form this build makes: that of the GNOME Shell on this machine, or, without one, that of
# the Debian release (13 and later have GNOME 48).
if(NOT DEFINED TAVU_GNOME_SHELL_MODULES)
    set(modules OFF)
    execute_process(COMMAND gnome-shell --version OUTPUT_VARIABLE shell_version
                    RESULT_VARIABLE shell_missing ERROR_QUIET)
    if(shell_missing EQUAL 0 AND shell_version MATCHES "([0-9]+)\\.")
        if(CMAKE_MATCH_1 GREATER_EQUAL 45)
            set(modules ON)
        endif()
    elseif(EXISTS /etc/os-release)
        file(STRINGS /etc/os-release release REGEX "^VERSION_ID=")
        if(release MATCHES "([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 13)
            set(modules ON)
        endif()
    endif()
    set(TAVU_GNOME_SHELL_MODULES ${modules} CACHE BOOL
        "GNOME Shell extensions as ES modules (GNOME 45 and later); OFF: for GNOME 43 and 44")
endif()

function(tavu_gnome_extension)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCE;OUTPUT;CLASS" "GI;UI")
    # Each name brought in: a GI library, or a shell module ("Main=main").
    set(head "")
    if(NOT TAVU_GNOME_SHELL_MODULES)
        set(head "'use strict';\n\n")
    endif()
    foreach(library IN LISTS arg_GI)
        if(TAVU_GNOME_SHELL_MODULES)
            string(APPEND head "import ${library} from 'gi://${library}';\n")
        else()
            string(APPEND head "const ${library} = imports.gi.${library};\n")
        endif()
    endforeach()
    foreach(pair IN LISTS arg_UI)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 name)
        list(GET pair 1 module)
        if(TAVU_GNOME_SHELL_MODULES)
            string(APPEND head
                   "import * as ${name} from 'resource:///org/gnome/shell/ui/${module}.js';\n")
        else()
            string(APPEND head "const ${name} = imports.ui.${module};\n")
        endif()
    endforeach()
    if(TAVU_GNOME_SHELL_MODULES)
        set(TAVU_SHELL_VERSIONS [=[["45", "46", "47", "48", "49"]]=])
        string(APPEND head
               "import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';\n")
        set(tail "
export default class extends Extension {
    enable() {
        this._enabled = new ${arg_CLASS}();
        this._enabled.enable();
    }

    disable() {
        this._enabled?.disable();
        this._enabled = null;
    }
}
")
    else()
        set(TAVU_SHELL_VERSIONS [=[["43", "44"]]=])
        set(tail "
function init() {
    return new ${arg_CLASS}();
}
")
    endif()
    # An earlier build linked the sources' folder here: never write through it.
    if(IS_SYMLINK ${arg_OUTPUT})
        file(REMOVE ${arg_OUTPUT})
    endif()
    file(READ ${arg_SOURCE}/body.js body)
    set(content "// Made by the build from body.js.\n${head}\n${body}${tail}")
    set(written "")
    if(EXISTS ${arg_OUTPUT}/extension.js)
        file(READ ${arg_OUTPUT}/extension.js written)
    endif()
    if(NOT written STREQUAL content)
        file(WRITE ${arg_OUTPUT}/extension.js "${content}")
    endif()
    configure_file(${arg_SOURCE}/metadata.json.in ${arg_OUTPUT}/metadata.json @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_SOURCE}/body.js)
endfunction()
