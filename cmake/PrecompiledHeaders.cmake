# Most of the time it takes to compile a source goes into parsing the JUCE
# headers it starts with. So they are parsed once per set of JUCE settings
# and loaded precompiled: an optimised source of the headless layers then
# compiles in 1.8 s of processor time instead of 4.7 s, one of the window's
# in 2.4 s instead of 8.2 s, for 35 s spent making the two headers.
#
#   mivo_core_headers  JUCE's core modules, for every layer that links
#                      mivo::juce_core (the system's MIDI ports and the
#                      headless programs too: the MIDI device module's
#                      setting changes nothing in these headers)
#   mivo_gui_headers   the same and the GUI modules, for ui/ and app/ only
#
# The product's targets take them with REUSE_FROM (mivo_use_juce_headers);
# the tests, compiled without optimisation, have their own
# (tests/CMakeLists.txt). A precompiled header is made with the flags of the
# targets that load it, so its donor is defined here, where the product's
# targets get theirs.
#
# Each list holds only headers the targets that use it can reach: a GUI
# header stays out of the layers that must not see one, and a GUI header
# included below ui/ still does not compile (cmake/JuceShared.cmake).
set(MIVO_JUCE_HEADERS <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_audio_basics/juce_audio_basics.h>)
set(MIVO_GUI_HEADERS ${MIVO_JUCE_HEADERS} <juce_gui_basics/juce_gui_basics.h>)
set(MIVO_TEST_HEADERS <gtest/gtest.h>)

# An object library that only makes the precompiled `headers`, with the
# JUCE settings of `juceLibrary` and the flags of the folder it is made in.
# Clang writes the headers' times into a precompiled header, so a fresh clone
# would make a new one, and every source that loads it would miss the
# compiler cache; without them it is made and cached as GCC's is.
function(mivo_add_header_donor target juceLibrary)
    set(emptySource ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
    file(CONFIGURE OUTPUT ${emptySource} CONTENT "")
    add_library(${target} OBJECT ${emptySource})
    target_link_libraries(${target} PRIVATE ${juceLibrary})
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
    endif()
endfunction()
mivo_add_header_donor(mivo_core_headers mivo::juce_core ${MIVO_JUCE_HEADERS})
mivo_add_header_donor(mivo_gui_headers mivo::juce_gui ${MIVO_GUI_HEADERS})

# The product's targets load their layer's precompiled headers: CORE or GUI.
function(mivo_use_juce_headers layer)
    string(TOLOWER ${layer} donor)
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM mivo_${donor}_headers)
    endforeach()
endfunction()
