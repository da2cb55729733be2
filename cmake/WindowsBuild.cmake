# The Windows build (MinGW-w64, scripts/build-windows.sh): programs that run
# on a bare Windows, and CTest running them under Wine.

# Statically linked: the programs import only Windows' own DLLs. Libraries
# are found as static archives (MinGW's tree has libz.dll.a beside libz.a).
add_link_options(-static -static-libgcc -static-libstdc++)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# A JUCE module's single translation unit has more sections than the COFF
# object format's 32,767 at -O0.
add_compile_options(-Wa,-mbig-obj)

# Every test program runs through the Wine wrapper; its Wine prefix lives in
# the build folder.
set(MIVO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Gives a program its Windows resources (cmake/windows/program.rc.in): the
# manifest (UTF-8 code page; DPI awareness for a window), the version
# information, and the icon rendered from ICON_SVG.
find_program(MIVO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(MIVO_IMAGEMAGICK_CONVERT convert REQUIRED)
function(mivo_windows_resources target description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOW" "ICON_SVG" "")
    set(MIVO_RC_PROGRAM ${target})
    set(MIVO_RC_DESCRIPTION ${description})
    set(MIVO_RC_DPI_SETTINGS "")
    set(MIVO_RC_ICON_LINE "")
    set(icon "")
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    if(arg_WINDOW)
        set(MIVO_RC_DPI_SETTINGS [[

      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>]])
    endif()
    if(arg_ICON_SVG)
        set(icon ${folder}/${target}.ico)
        set(MIVO_RC_ICON_LINE "1 ICON \"${icon}\"")
        add_custom_command(
            OUTPUT ${icon}
            COMMAND ${MIVO_RSVG_CONVERT} -w 256 -h 256 -o ${folder}/icon-256.png ${arg_ICON_SVG}
            COMMAND ${MIVO_IMAGEMAGICK_CONVERT} ${folder}/icon-256.png -define icon:auto-resize=256,48,32,16 ${icon}
            DEPENDS ${arg_ICON_SVG}
            VERBATIM)
        target_sources(${target} PRIVATE ${icon})
    endif()
    set(MIVO_RC_MANIFEST ${folder}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${MIVO_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${folder}/${target}.rc)
    # windres does not see that the .rc names the icon and the manifest.
    set_source_files_properties(${folder}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${MIVO_RC_MANIFEST};${icon}")
endfunction()
