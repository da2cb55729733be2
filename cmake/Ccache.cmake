# Use ccache when it is installed. juce_core expands __DATE__/__TIME__, which
# would defeat the cache without time_macros sloppiness; the tests' precompiled
# headers need pch_defines, and the include_file_* entries let a source that
# loads a just-made precompiled header still be cached.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(mivoCcacheSloppiness time_macros,pch_defines,include_file_mtime,include_file_ctime)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${mivoCcacheSloppiness} ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${mivoCcacheSloppiness} ${CCACHE_PROGRAM})
endif()
