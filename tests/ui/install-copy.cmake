# Installs the build tree into a fresh directory: cmake -Dbuild=DIR -Droot=DIR -P install-copy.cmake
file(REMOVE_RECURSE "${root}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
