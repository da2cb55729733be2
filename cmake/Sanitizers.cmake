# MIVO_SANITIZE=address  -> AddressSanitizer + UndefinedBehaviorSanitizer
# MIVO_SANITIZE=thread   -> ThreadSanitizer
# MIVO_SANITIZE=fuzz     -> libFuzzer targets with ASan + UBSan (clang only)
# Applied to every target, JUCE included, so that all code shares one runtime.
set(MIVO_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
if(MIVO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(MIVO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(MIVO_SANITIZE STREQUAL "fuzz")
    # Every library carries libFuzzer's coverage and the checks of "address";
    # the fuzz targets link libFuzzer itself (tests/fuzz). Needs clang.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MIVO_SANITIZE=fuzz needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT MIVO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MIVO_SANITIZE must be empty, address, thread or fuzz")
endif()
