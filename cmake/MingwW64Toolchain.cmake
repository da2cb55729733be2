# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, the variant
# with POSIX threads (std::thread and std::condition_variable need it).
# Libraries are looked for in MinGW's own tree and in MIVO_MINGW_DEPS (the
# static libraries scripts/windows-deps.sh builds), never in the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingwTriplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriplet}-windres)
set(CMAKE_AR ${mingwTriplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingwTriplet}-gcc-ranlib-posix CACHE FILEPATH "")

set(MIVO_MINGW_DEPS "$ENV{MIVO_MINGW_DEPS}" CACHE PATH "Prefix of the MinGW-w64 dependency libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriplet} ${MIVO_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
