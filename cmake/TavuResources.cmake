# tavu_add_resources(TARGET C_NAME): builds resources/<manifest>.gresource.xml of the calling
# folder into TARGET as C source, registered by hand with <C_NAME>_register_resource() (a
# constructor would be dropped from a static library). The manifest's files are its
# dependencies.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(tavu_add_resources target c_name)
    set(directory ${CMAKE_CURRENT_SOURCE_DIR}/resources)
    file(GLOB manifest ${directory}/*.gresource.xml)
    execute_process(
        COMMAND ${GLIB_COMPILE_RESOURCES} --generate-dependencies --sourcedir=${directory}
                ${manifest}
        OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" files "${files}")
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${c_name}.c)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${GLIB_COMPILE_RESOURCES} --target=${output} --sourcedir=${directory}
                --generate-source --c-name ${c_name} --manual-register ${manifest}
        DEPENDS ${manifest} ${files}
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES
        SKIP_LINTING ON COMPILE_OPTIONS "-w")
endfunction()
