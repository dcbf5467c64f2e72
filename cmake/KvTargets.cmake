# Shared settings for our own targets.

# Warnings are errors only for our code; third-party sources get their own flags.
function(kv_own_target target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                             _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  if(KV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A DLL that shares C++ objects with its callers: shared runtime, export macro.
function(kv_add_dll target)
  cmake_parse_arguments(A "" "EXPORT_MACRO" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
                        IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
  kv_own_target(${target})
  if(A_EXPORT_MACRO)
    target_compile_definitions(${target} PRIVATE ${A_EXPORT_MACRO})
  endif()
  add_dependencies(${target} kv_runtime)
endfunction()

# A program that shares C++ objects with our DLLs (the host, the tests).
function(kv_add_exe target)
  cmake_parse_arguments(A "GUI" "" "SOURCES" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  kv_own_target(${target})
  if(A_GUI)
    target_link_options(${target} PRIVATE -mwindows)
  endif()
  add_dependencies(${target} kv_runtime)
endfunction()

# A side program that shares nothing with the hall: carries its own runtime.
function(kv_add_static_exe target)
  cmake_parse_arguments(A "GUI" "" "SOURCES" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  kv_own_target(${target})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  if(A_GUI)
    target_link_options(${target} PRIVATE -mwindows)
  endif()
endfunction()

# A GoogleTest binary; its cases are discovered under Wine when ctest runs.
# RESOURCE_LOCK names the locks its cases share with other binaries' cases,
# for tests that touch machine-wide state (HKCU values, named objects, the
# desktop's input).
function(kv_add_gtest target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  kv_add_exe(${target} SOURCES ${A_SOURCES})
  target_link_libraries(${target} PRIVATE kv_test_support ${A_LIBS} gmock)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "KV_TEST_BIN=${KV_BIN_DIR}")
  if(A_RESOURCE_LOCK)
    # gtest_discover_tests flattens its property list, which would split a
    # list of locks; this script runs after the discovered cases are defined
    # and gives every case of the binary the whole list.
    set(lock_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake")
    file(WRITE "${lock_script}"
         "if(${target}_TESTS)\n"
         "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK \"${A_RESOURCE_LOCK}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${lock_script}")
  endif()
endfunction()

# The shared C++ runtime DLLs, copied beside our binaries.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE KV_LIBSTDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KV_GCC_DLL_DIR "${KV_LIBSTDCXX_DLL}" DIRECTORY)
set(KV_RUNTIME_DLLS "${KV_GCC_DLL_DIR}/libstdc++-6.dll" "${KV_GCC_DLL_DIR}/libgcc_s_dw2-1.dll")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE KV_PTHREAD_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${KV_PTHREAD_DLL}")
  set(KV_PTHREAD_DLL "/usr/${KV_TRIPLE}/lib/libwinpthread-1.dll")
endif()
list(APPEND KV_RUNTIME_DLLS "${KV_PTHREAD_DLL}")
foreach(dll IN LISTS KV_RUNTIME_DLLS)
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "runtime DLL not found: ${dll}")
  endif()
endforeach()
add_custom_target(kv_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KV_BIN_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KV_RUNTIME_DLLS} "${KV_BIN_DIR}"
  COMMENT "Copying the C++ runtime DLLs")
