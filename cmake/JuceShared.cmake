# JUCE's module targets carry their .cpp files, so every target that links
# them would compile JUCE again. The modules are compiled once, into three
# static libraries, one per layer that needs them:
#
#   mivo::juce_core  juce_core, juce_events, juce_audio_basics, juce_cryptography:
#                    what firmware/, protocol/ and simulator/ may use
#   mivo::juce_midi  juce_audio_devices: the system's MIDI ports (midi/)
#   mivo::juce_gui   juce_data_structures, juce_graphics, juce_gui_basics:
#                    the window (ui/, app/)
#
# Each library offers its users an include folder holding only its own
# modules (and those below), so a GUI header included in firmware/ or
# protocol/ does not compile, and the headless programs link no GUI library.
# Every translation unit sees the same JUCE configuration.
#
# The modules' sources are taken from their folder as JUCE's own CMake takes
# them, <module>/<module>*.cpp, on every system: JUCE's CMake package
# (Debian's juce-modules-source) describes the Linux build only, and it drags
# in the dependencies of every module (GTK, WebKit, cURL...), hundreds of
# packages that these modules never use. The modules alone come in
# juce-modules-source-data; the libraries they use are linked below.
find_path(mivoJuceModuleRoot juce_core/juce_core.h PATHS /usr/share/juce/modules
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
function(mivo_juce_module_sources module result)
    file(GLOB sources ${mivoJuceModuleRoot}/${module}/${module}*.cpp)
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# A folder of links to the given modules, for the users of one library.
function(mivo_juce_include_folder folder)
    foreach(module IN LISTS ARGN)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${mivoJuceModuleRoot}/${module} ${folder}/${module} SYMBOLIC)
    endforeach()
endfunction()

# Extra options for compiling JUCE's own sources. scripts/build.sh gives the
# everyday tree (tests, run command, package) -O1: JUCE's sources are over a
# third of a cold build's processor time, and -O1 takes 40 % off them, while
# the programs spend their time waiting for the unit, not in JUCE's code.
set(MIVO_JUCE_COMPILE_OPTIONS "" CACHE STRING "Extra compiler options for JUCE's module sources")

# A static library compiling the given modules' sources, with the modules'
# own definitions; `includeFolder` is what its users may include.
function(mivo_add_juce_library target includeFolder)
    add_library(${target} STATIC)
    target_compile_options(${target} PRIVATE ${MIVO_JUCE_COMPILE_OPTIONS})
    string(REGEX REPLACE "^mivo_" "mivo::" alias ${target})
    add_library(${alias} ALIAS ${target})
    foreach(module IN LISTS ARGN)
        mivo_juce_module_sources(${module} sources)
        target_sources(${target} PRIVATE ${sources})
        target_compile_definitions(${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_include_directories(${target} SYSTEM PRIVATE ${mivoJuceModuleRoot} INTERFACE ${includeFolder})
endfunction()

set(coreModules juce_core juce_events juce_audio_basics juce_cryptography)
if(EMSCRIPTEN)
    # The page has no message loop: its engine needs no events module.
    list(REMOVE_ITEM coreModules juce_events)
endif()
mivo_juce_include_folder(${CMAKE_BINARY_DIR}/juce/core ${coreModules})
mivo_add_juce_library(mivo_juce_core ${CMAKE_BINARY_DIR}/juce/core ${coreModules})
target_compile_features(mivo_juce_core PUBLIC cxx_std_17)
target_compile_definitions(mivo_juce_core
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        # Debug builds would print a "JUCE v7.0.5" banner on stderr before
        # main(); the programs' stderr is theirs to write.
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_APPLICATION_NAME_STRING="${MIVO_PRODUCT_NAME}"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
if(EMSCRIPTEN)
    include(JuceForWeb)
    return()
endif()
find_package(Threads REQUIRED)
target_link_libraries(mivo_juce_core PUBLIC ZLIB::ZLIB Threads::Threads)

mivo_juce_include_folder(${CMAKE_BINARY_DIR}/juce/midi juce_audio_devices)
mivo_add_juce_library(mivo_juce_midi ${CMAKE_BINARY_DIR}/juce/midi juce_audio_devices)
target_link_libraries(mivo_juce_midi PUBLIC mivo_juce_core)

mivo_add_juce_library(mivo_juce_gui ${mivoJuceModuleRoot} juce_data_structures juce_graphics juce_gui_basics)
target_link_libraries(mivo_juce_gui PUBLIC mivo_juce_core mivo_juce_midi)

if(WIN32)
    # MIDI goes through the Windows multimedia API only: no audio devices.
    target_compile_definitions(mivo_juce_core PUBLIC JUCE_WASAPI=0 JUCE_DIRECTSOUND=0 JUCE_ASIO=0)
    target_link_libraries(mivo_juce_core PUBLIC
        winmm ws2_32 wininet version shlwapi ole32 oleaut32 uuid imm32 comdlg32 rpcrt4
        setupapi shell32 gdi32 user32 kernel32 advapi32 iphlpapi crypt32)
    # Debian's JUCE has no bundled image libraries: the static libpng and
    # libjpeg-turbo from scripts/windows-deps.sh stand in. libjpeg's Windows
    # configuration leaves out its `boolean` once <windows.h> is in; the
    # jpeglib.h in cmake/windows/include puts it back.
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_include_directories(mivo_juce_gui SYSTEM BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/include)
    target_link_libraries(mivo_juce_gui PUBLIC PNG::PNG JPEG::JPEG dxgi dwmapi d2d1 dwrite)
    # juce_graphics announces with #warning that MinGW builds draw text
    # through GDI rather than DirectWrite; known, and not ours to fix.
    target_compile_options(mivo_juce_gui PRIVATE -Wno-cpp)
elseif(APPLE)
    # Untested: no macOS SDK can be had on the machines this is built on. The
    # frameworks are those the modules' own declarations name.
    target_link_libraries(mivo_juce_core PUBLIC "-framework Foundation" "-framework Cocoa" "-framework IOKit"
                                                "-framework Security" "-framework Accelerate")
    target_link_libraries(mivo_juce_midi PUBLIC "-framework CoreAudio" "-framework CoreMIDI"
                                                "-framework AudioToolbox")
    target_link_libraries(mivo_juce_gui PUBLIC "-framework QuartzCore")
else()
    # What the modules' own declarations name for Linux: ALSA for MIDI,
    # FreeType, libpng and libjpeg for drawing (Debian removed the bundled
    # image libraries). X11 is loaded at run time; only its headers are needed.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(mivoAlsa REQUIRED IMPORTED_TARGET alsa)
    pkg_check_modules(mivoFreetype REQUIRED IMPORTED_TARGET freetype2)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_compile_definitions(mivo_juce_core PUBLIC LINUX=1)
    target_link_libraries(mivo_juce_core PUBLIC ${CMAKE_DL_LIBS} rt)
    target_link_libraries(mivo_juce_midi PUBLIC PkgConfig::mivoAlsa)
    # Their headers are included as JUCE's own package included them (-I), so
    # that objects compiled before stay valid in the compiler cache.
    set_target_properties(PkgConfig::mivoFreetype PNG::PNG PROPERTIES SYSTEM FALSE)
    target_link_libraries(mivo_juce_gui PUBLIC PkgConfig::mivoFreetype PNG::PNG JPEG::JPEG)
endif()
