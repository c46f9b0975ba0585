# tavu_precompile(TARGET HEADER...): the headers every source of TARGET reads (the toolkits', the
# test framework's, the standard library's) are parsed once per target instead of once per
# source, the larger part of each compile. Only for targets of several sources; the headers
# must be ones each of them may include. TAVU_PRECOMPILE=OFF compiles each source on its own,
# as the source checks (scripts/lint) read them: a missing include is found there.
option(TAVU_PRECOMPILE "Precompile the headers the sources share" ON)

set(TAVU_STD_HEADERS <algorithm> <chrono> <functional> <memory> <optional> <string>
    <string_view> <utility> <vector>)

function(tavu_precompile target)
    if(NOT TAVU_PRECOMPILE)
        return()
    endif()
    # For the C++ sources only (a target may hold generated C).
    set(headers)
    foreach(header IN LISTS TAVU_STD_HEADERS ARGN)
        string(REPLACE ">" "$<ANGLE-R>" header "${header}")
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
