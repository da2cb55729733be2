# JUCE's module targets carry their .cpp files, so every target that links
# them compiles JUCE again. Compile the modules once into mivo_juce and let
# everything link that. The module targets are linked PRIVATE; their
# definitions and include directories are re-exported so that every
# translation unit sees the same JUCE configuration.
set(mivoJuceModules juce_core juce_events juce_data_structures juce_audio_basics juce_cryptography)
# The window and the system's MIDI ports. The fuzz build (MIVO_SANITIZE=fuzz)
# builds only the fuzz targets, which need neither: leaving these modules out
# keeps that build short.
if(NOT MIVO_SANITIZE STREQUAL "fuzz")
    list(APPEND mivoJuceModules juce_graphics juce_gui_basics juce_audio_devices)
endif()
list(TRANSFORM mivoJuceModules PREPEND juce::)

add_library(mivo_juce STATIC)
target_link_libraries(mivo_juce
    PRIVATE
        ${mivoJuceModules}
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(mivo_juce
    PRIVATE
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        # Debug builds would print a "JUCE v7.0.5" banner on stderr before
        # main(); the programs' stderr is theirs to write.
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_APPLICATION_NAME_STRING="MIVO Effector System Updater"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
target_compile_definitions(mivo_juce INTERFACE
    $<TARGET_PROPERTY:mivo_juce,COMPILE_DEFINITIONS>)
target_include_directories(mivo_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:mivo_juce,INCLUDE_DIRECTORIES>)
