# The web page's build, with Emscripten: the engine and the layers below it
# (firmware/, the port seam of midi/, protocol/) compiled to WebAssembly from
# the same sources as the programs, and the page around them (web/). Nothing
# above protocol/ is built: the page is its own window.
# scripts/build-web.sh configures it with emcmake into build/web.
include(JuceShared)

# No precompiled headers: the page's few sources compile in seconds.
function(mivo_use_juce_headers layer)
endfunction()

add_library(mivo_warnings INTERFACE)
target_compile_options(mivo_warnings INTERFACE -Wall -Wextra)

add_subdirectory(platform)
add_subdirectory(firmware)
add_subdirectory(midi)
add_subdirectory(protocol)
add_subdirectory(web)
