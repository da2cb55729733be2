# MIVO_SANITIZE=address  -> AddressSanitizer + UndefinedBehaviorSanitizer
# MIVO_SANITIZE=thread   -> ThreadSanitizer
# Applied to every target, JUCE included, so that all code shares one runtime.
set(MIVO_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
if(MIVO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(MIVO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT MIVO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MIVO_SANITIZE must be empty, address or thread")
endif()
