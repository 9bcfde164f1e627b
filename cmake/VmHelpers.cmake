# Shared build helpers.

# vm_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [QT] [THREADS] [OPTIMIZE] [ENV K=V ...]
#             [LABELS l ...] [TIMEOUT seconds])
# A GoogleTest program in build/tests; QT links the offscreen QApplication main. THREADS marks a
# test that starts threads: its cases get the CTest label "threads" (run by ./test.sh --tsan) and
# the program joins the target thread_tests. TIMEOUT bounds each case. OPTIMIZE (or the name in
# VM_TEST_OPTIMIZED) keeps the build type's flags under VM_TEST_QUICK, for tests whose own code
# does heavy work (reference models, kernel checks).
# Test code needs no fuzzer coverage: no fuzz target links it.
function(vm_drop_fuzz_coverage target)
  get_target_property(opts ${target} COMPILE_OPTIONS)
  if(opts)
    list(REMOVE_ITEM opts -fsanitize=fuzzer-no-link)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${opts}")
  endif()
endfunction()

# Test support code (harness libraries, fixtures) compiles like the test programs.
function(vm_test_support)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${VM_TEST_FLAGS})
  endforeach()
endfunction()

function(vm_add_test name)
  if(NOT VM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;THREADS;OPTIMIZE" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if("threads" IN_LIST T_LABELS)
    set(T_THREADS TRUE)
    list(REMOVE_ITEM T_LABELS threads)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vm_qtest_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest)
  endif()
  target_compile_definitions(${name} PRIVATE VM_BIN_DIR="${VM_BIN_DIR}"
    VM_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  vm_drop_fuzz_coverage(${name})
  if(name IN_LIST VM_TEST_OPTIMIZED)
    set(T_OPTIMIZE TRUE)
  endif()
  if(NOT T_OPTIMIZE)
    target_compile_options(${name} PRIVATE ${VM_TEST_FLAGS})
  endif()
  # A precompiled header is reused only with the flags it was built with.
  if(T_QT AND TARGET vm_test_pch_qt AND NOT (T_OPTIMIZE AND VM_TEST_FLAGS))
    target_precompile_headers(${name} REUSE_FROM vm_test_pch_qt)
    target_compile_options(${name} PRIVATE -fPIC)
  elseif(NOT T_QT AND T_OPTIMIZE AND TARGET vm_test_pch_opt)
    target_precompile_headers(${name} REUSE_FROM vm_test_pch_opt)
    target_compile_options(${name} PRIVATE -fPIC)
  elseif(NOT T_QT AND TARGET vm_test_pch)
    target_precompile_headers(${name} REUSE_FROM vm_test_pch)
    target_compile_options(${name} PRIVATE -fPIC)
  endif()
  target_include_directories(${name} PRIVATE ${VM_SOURCE_ROOT}/testing)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VM_TEST_DIR})
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  set(labels ${T_LABELS})
  if(T_THREADS)
    list(APPEND labels threads)
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name})
  endif()
  set(props ENVIRONMENT "${env}")
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()

# vm_add_library(name INTERFACE header.h ... [SOURCES ...] [OBJECTS objlib ...] [LIBS ...]
#                [INCLUDES dir ...] [DEFINES ...] [OPTIONS ...] [SIMD file.cpp "-mflag ..." ...]
#                [EXPORTS name ...] [OUTPUT_NAME n] [SOVERSION v] [STATIC])
# A shared library of the kit or a codec. SOURCES are compiled once into name_objects (an OBJECT
# library: PUBLIC include dirs INCLUDES, default this folder; PUBLIC LIBS; PRIVATE DEFINES and
# OPTIONS); OBJECTS adds other object libraries' objects. The shared library exports exactly the
# functions and variables the INTERFACE headers declare inside extern "C" (plus EXPORTS), through
# a version script made from the headers; a test (label exports) compares `nm -D --defined-only`
# with them. STATIC adds name_static, the same objects for tests that reach internal names.
# SIMD gives compile flags to single files (file, flags, file, flags ...), never to the library.
function(vm_add_library name)
  cmake_parse_arguments(L "STATIC" "OUTPUT_NAME;SOVERSION"
    "INTERFACE;SOURCES;OBJECTS;LIBS;INCLUDES;DEFINES;OPTIONS;SIMD;EXPORTS" ${ARGN})
  if(NOT L_INTERFACE)
    message(FATAL_ERROR "vm_add_library(${name}): INTERFACE headers are required")
  endif()
  if(NOT L_INCLUDES)
    set(L_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(headers)
  foreach(h IN LISTS L_INTERFACE)
    get_filename_component(h ${h} ABSOLUTE)
    list(APPEND headers ${h})
  endforeach()
  list(LENGTH L_SIMD simd_count)
  if(simd_count GREATER 0)
    math(EXPR last "${simd_count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET L_SIMD ${i} file)
      list(GET L_SIMD ${j} flags)
      separate_arguments(flags)
      set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS ${flags})
    endforeach()
  endif()

  set(objects)
  if(L_SOURCES)
    add_library(${name}_objects OBJECT ${L_SOURCES})
    target_include_directories(${name}_objects PUBLIC ${L_INCLUDES})
    target_link_libraries(${name}_objects PUBLIC ${L_LIBS} ${L_OBJECTS})
    target_compile_definitions(${name}_objects PRIVATE ${L_DEFINES})
    target_compile_options(${name}_objects PRIVATE ${L_OPTIONS})
    list(APPEND objects ${name}_objects)
  endif()
  list(APPEND objects ${L_OBJECTS})

  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  set(extra)
  if(L_EXPORTS)
    set(extra -- ${L_EXPORTS})
  endif()
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_custom_command(OUTPUT ${map}
    COMMAND ${Python3_EXECUTABLE} ${VM_SOURCE_ROOT}/cmake/vm_exports.py map ${map} ${headers} ${extra}
    DEPENDS ${VM_SOURCE_ROOT}/cmake/vm_exports.py ${headers}
    COMMENT "Export list of ${name}")
  set_source_files_properties(${map} PROPERTIES HEADER_FILE_ONLY ON)

  set(objfiles)
  foreach(o IN LISTS objects)
    list(APPEND objfiles $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${name} SHARED ${objfiles} ${map})
  target_include_directories(${name} PUBLIC ${L_INCLUDES})
  target_link_libraries(${name} PRIVATE ${L_LIBS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
  if(L_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${L_OUTPUT_NAME})
  endif()
  if(L_SOVERSION)
    set_target_properties(${name} PROPERTIES SOVERSION ${L_SOVERSION})
  endif()

  if(L_STATIC)
    add_library(${name}_static STATIC ${objfiles})
    target_include_directories(${name}_static PUBLIC ${L_INCLUDES})
    target_link_libraries(${name}_static PUBLIC ${L_LIBS})
  endif()

  if(VM_TESTS)
    add_test(NAME exports_${name}
      COMMAND ${Python3_EXECUTABLE} ${VM_SOURCE_ROOT}/cmake/vm_exports.py check $<TARGET_FILE:${name}> ${headers} ${extra})
    set_tests_properties(exports_${name} PROPERTIES LABELS exports)
  endif()
endfunction()

# vm_add_plugin(name SOURCES ... LIBS ... [EXPORTS name ...]): builds libxol.<name>.so into
# bin/libraries/. It exports only its entry point XoDeclare (and EXPORTS); a test (label exports)
# checks that with `nm -D --defined-only`.
function(vm_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  set(names XoDeclare ${P_EXPORTS})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/xol_${name}.exports.map)
  list(JOIN names ";\n    " body)
  file(GENERATE OUTPUT ${map} CONTENT "{\n  global:\n    ${body};\n  local: *;\n};\n")
  add_library(xol_${name} SHARED ${P_SOURCES})
  target_link_libraries(xol_${name} PRIVATE ${P_LIBS})
  target_link_options(xol_${name} PRIVATE -Wl,--version-script=${map})
  set_target_properties(xol_${name} PROPERTIES PREFIX "lib" OUTPUT_NAME "xol.${name}"
    LIBRARY_OUTPUT_DIRECTORY ${VM_PLUGIN_DIR} BUILD_RPATH "${VM_BIN_DIR}" LINK_DEPENDS ${map})
  if(VM_TESTS)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    add_test(NAME exports_xol_${name}
      COMMAND ${Python3_EXECUTABLE} ${VM_SOURCE_ROOT}/cmake/vm_exports.py check $<TARGET_FILE:xol_${name}> -- ${names})
    set_tests_properties(exports_xol_${name} PROPERTIES LABELS exports)
  endif()
endfunction()

# vm_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer target, built only with
# VM_FUZZ (with VM_SANITIZE it also carries AddressSanitizer and UndefinedBehaviorSanitizer, like
# the tree). CORPUS names a folder of seed inputs in the source tree; ./test.sh starts from it.
function(vm_add_fuzzer name)
  if(NOT VM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  if(F_CORPUS)
    get_filename_component(seeds ${F_CORPUS} ABSOLUTE)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-seeds/${name} "${seeds}\n")
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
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
  target_include_directories(${name} PRIVATE ${VM_SOURCE_ROOT}/bench/common)
  target_compile_definitions(${name} PRIVATE VM_BIN_DIR="${VM_BIN_DIR}")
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

# vm_add_kernel_family(SOURCES ... LIBS ...): sources that register kernel families with
# VM_KERNEL_FAMILY (testing/kernelcheck.h). They all go into one program, test_kernels, made by
# vm_add_kernel_checks() once every folder is added; it runs each family under every forced
# feature word.
function(vm_add_kernel_family)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  foreach(s IN LISTS K_SOURCES)
    get_filename_component(s ${s} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VM_KERNEL_SOURCES ${s})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VM_KERNEL_LIBS ${K_LIBS})
endfunction()

function(vm_add_kernel_checks)
  get_property(sources GLOBAL PROPERTY VM_KERNEL_SOURCES)
  get_property(libs GLOBAL PROPERTY VM_KERNEL_LIBS)
  if(NOT VM_TESTS)
    return()
  endif()
  list(REMOVE_DUPLICATES libs)
  vm_add_test(test_kernels SOURCES ${VM_SOURCE_ROOT}/testing/kernelcheck.cpp
    ${VM_SOURCE_ROOT}/testing/kernelcheck_test.cpp ${sources} LIBS ${libs})
endfunction()
