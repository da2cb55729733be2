# Fails unless every given program imports only DLLs that every Windows has:
# the programs are linked statically so that they run from a plain folder,
# without MinGW's runtime (libstdc++, libgcc, winpthread) or zlib beside them.
# Usage: cmake -Dobjdump=PATH -Dprograms="A.exe;B.exe" -P check-imports.cmake
cmake_minimum_required(VERSION 3.22)

set(systemDlls
    advapi32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 iphlpapi kernel32
    msvcrt ole32 oleaut32 rpcrt4 setupapi shell32 shlwapi user32 version wininet winmm ws2_32)

set(failures "")
foreach(program IN LISTS programs)
    execute_process(COMMAND ${objdump} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${objdump} -p ${program} failed")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
    list(TRANSFORM imports REPLACE "^DLL Name: " "")
    get_filename_component(name ${program} NAME)
    list(JOIN imports ", " shown)
    message(STATUS "${name} imports ${shown}")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "\\.[dD][lL][lL]$" "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        if(NOT dll IN_LIST systemDlls)
            string(APPEND failures "\n  ${name} imports ${dll}.dll")
        endif()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "Not a Windows system DLL:${failures}")
endif()
