# JUCE's core modules compiled to WebAssembly (included by JuceShared.cmake
# when the compiler is Emscripten's). JUCE 7 knows the target only in part;
# these settings make up for what it leaves out, each found by trying.

# JUCE never sets the byte order for WebAssembly. Everything would compile,
# and MD5 digests would come out wrong: WebAssembly is little-endian, 32-bit.
target_compile_definitions(mivo_juce_core PUBLIC JUCE_LITTLE_ENDIAN=1 JUCE_32BIT=1)

# JUCE's thread-priority table has no row for WebAssembly, and a
# static_assert on its size stops the build. The page starts no thread, so
# the Linux rows serve: JUCE_BSD is made true on the one line that chooses
# them, and stays false everywhere else. That needs the line's number, so it
# is found in the header, and the build stops if the header has changed.
set(mivoPriorityTable ${mivoJuceModuleRoot}/juce_core/native/juce_native_ThreadPriorities.h)
set(mivoChoosingLine "#if JUCE_LINUX || JUCE_BSD")
file(READ ${mivoPriorityTable} mivoTableText)
string(FIND "${mivoTableText}" "${mivoChoosingLine}" mivoChoosingAt)
string(FIND "${mivoTableText}" "${mivoChoosingLine}" mivoChoosingLastAt REVERSE)
if(mivoChoosingAt EQUAL -1 OR NOT mivoChoosingAt EQUAL mivoChoosingLastAt)
    message(FATAL_ERROR "The web build needs exactly one \"${mivoChoosingLine}\" in ${mivoPriorityTable}; "
                        "this JUCE has changed it. Give the thread-priority table a WebAssembly row another way "
                        "(cmake/JuceForWeb.cmake).")
endif()
string(SUBSTRING "${mivoTableText}" 0 ${mivoChoosingAt} mivoTextBefore)
string(REGEX MATCHALL "\n" mivoNewlinesBefore "${mivoTextBefore}")
list(LENGTH mivoNewlinesBefore mivoLinesBefore)
math(EXPR mivoChoosingLineNumber "${mivoLinesBefore} + 1")
target_compile_definitions(mivo_juce_core PRIVATE "JUCE_BSD=(__LINE__==${mivoChoosingLineNumber})")

# JUCE's time functions call emscripten_get_now without declaring it; the
# page starts no thread, so no thread affinity either. JUCE's GZIP streams
# need zlib's header only to compile: the page never compresses.
target_compile_options(mivo_juce_core PRIVATE -include emscripten.h)
target_compile_definitions(mivo_juce_core PRIVATE SUPPORT_AFFINITIES=0)
set(mivoZlibHeaders ${CMAKE_BINARY_DIR}/juce/zlib)
file(COPY /usr/include/zlib.h /usr/include/zconf.h DESTINATION ${mivoZlibHeaders})
target_include_directories(mivo_juce_core SYSTEM PRIVATE ${mivoZlibHeaders})
