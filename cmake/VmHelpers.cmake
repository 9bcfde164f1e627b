# Shared build helpers.

# vm_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [QT] [ENV K=V ...] [TIMEOUT seconds])
# A GoogleTest program in build/tests; QT links the offscreen QApplication main.
function(vm_add_test name)
  if(NOT VM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vm_qtest_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest)
  endif()
  target_compile_definitions(${name} PRIVATE VM_DATA_DIR="${VM_DATA_DIR}" VM_BIN_DIR="${VM_BIN_DIR}"
    VM_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VM_TEST_DIR})
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  set(props ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()

# vm_add_plugin(name SOURCES ... LIBS ...): builds libxol.<name>.so into bin/libraries/.
function(vm_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(xol_${name} SHARED ${P_SOURCES})
  target_link_libraries(xol_${name} PRIVATE ${P_LIBS})
  set_target_properties(xol_${name} PROPERTIES PREFIX "lib" OUTPUT_NAME "xol.${name}"
    LIBRARY_OUTPUT_DIRECTORY ${VM_PLUGIN_DIR} BUILD_RPATH "${VM_BIN_DIR}")
endfunction()

# vm_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target, built only with VM_FUZZ.
function(vm_add_fuzzer name)
  if(NOT VM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# vm_add_bench(name SOURCES ... LIBS ...): a Google Benchmark program, built only with VM_BENCH.
function(vm_add_bench name)
  if(NOT VM_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE VM_DATA_DIR="${VM_DATA_DIR}" VM_BIN_DIR="${VM_BIN_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()

# vm_folder_enabled(folder var): var is TRUE when the folder is part of this build, so a folder
# can use targets of folders that are added after it (target links resolve at generation).
function(vm_folder_enabled folder var)
  if(EXISTS ${VM_SOURCE_ROOT}/${folder}/CMakeLists.txt AND (VM_ONLY STREQUAL "" OR folder IN_LIST VM_ONLY))
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()
