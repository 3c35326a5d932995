# Shared helpers for the project's CMake files.

# Adds every immediate subfolder of the current source folder that has a
# CMakeLists.txt, in name order, so that a new component needs no edit here.
function(td_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# td_add_test(NAME name SOURCES ... [LIBS ...] [LABELS unit|slow|net|gui ...]
#             [TIMEOUT seconds] [UNITY batch-size] [FILTER gtest-filter])
# Builds a GoogleTest executable and registers each of its cases with ctest
# (those the filter selects, when it is given).
# UNITY compiles the target's sources in batches of that many files (for
# tests whose files share their fixtures and headers); the files of one such
# target must not define the same names in their anonymous namespaces.
function(td_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;UNITY;FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} td_test_support GTest::gtest_main GTest::gmock)
  if(T_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${T_UNITY})
    # A batch includes the test files, so GCC takes a fixture in a file's
    # anonymous namespace, the base of its TEST_F classes, for one in a header.
    target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
  td_discover_tests(${T_NAME} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT} FILTER ${T_FILTER})
endfunction()

# td_discover_tests(target [LABELS ...] [TIMEOUT seconds] [FILTER gtest-filter])
# Registers the cases of a test program with ctest; called again with another
# filter, it gives some of one program's cases other labels (a program's
# long runs as slow tests beside its unit tests).
function(td_discover_tests target)
  cmake_parse_arguments(T "" "TIMEOUT;FILTER" "LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if("unit" IN_LIST T_LABELS)
    td_unit_test_programs(${target})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(TD_TESTS_PER_PROGRAM)
    td_add_test_shards(${target} "${T_LABELS}" ${T_TIMEOUT} "${T_FILTER}")
    return()
  endif()
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  # Parameterised cases carry names from their generators; the printed
  # parameter is left out of the ctest name (it shows in failures instead).
  # The cases are listed when ctest runs, not as a build step, so that the
  # build does not wait on every test program starting.
  gtest_discover_tests(${target}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    ${filter})
endfunction()

# td_add_test_shards(target labels case-timeout filter)
# Registers a test program's cases (those the gtest filter selects, all when
# it is empty) as a few ctest tests, "target.labels.IofN", each running the
# cases gtest's sharding gives it (case k in shard k mod N) in one process.
# For builds whose programs are costly to start (TD_TESTS_PER_PROGRAM): an
# instrumented program takes about 0.2 CPU-seconds to start and end, more
# than most cases take to run, so starting it once per case would spend more
# than half of the sanitizer run on start-ups. A failing shard prints the
# names of its failing cases.
set(TD_TEST_SHARDS 4)
function(td_add_test_shards target labels case_timeout filter)
  string(REPLACE ";" "+" label_name "${labels}")
  set(args)
  if(filter)
    set(args "--gtest_filter=${filter}")
  endif()
  math(EXPR timeout "${case_timeout} * 3")
  math(EXPR last "${TD_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${target}.${label_name}.${number}of${TD_TEST_SHARDS})
    add_test(NAME ${name} COMMAND ${target} ${args})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${TD_TEST_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# td_unit_test_programs(target ...)
# Names programs that unit-labelled tests run (test programs, tools and the
# game a test starts); the td_unit_tests target builds them and what they
# link, so a run of the unit tests alone (the sanitizer run) builds no more.
function(td_unit_test_programs)
  set_property(GLOBAL APPEND PROPERTY TD_UNIT_TEST_PROGRAMS ${ARGN})
endfunction()

# td_add_benchmark(NAME name SOURCES ... [LIBS ...])
# Builds a Google Benchmark program under bench/ (not run by ctest).
function(td_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark_main)
endfunction()

# td_add_fuzz_test(NAME name FUZZ_DIR dir WORK_DIR dir RUNS n [TIMEOUT seconds]
#                  [LOCK resource] [DEFINES -DNAME=VALUE ...])
# Registers a libFuzzer test (tests/support/fuzz/run_fuzzer.sh): it builds its
# fuzzer with clang in WORK_DIR on first use, then runs RUNS inputs; "skipped"
# when clang++ or libFuzzer is missing. Fuzzers that share one build pass the
# same WORK_DIR and LOCK. The first run of a fresh build folder has no
# recorded test times; a high cost makes ctest start the fuzzers (minutes of
# building from an empty cache) before the short tests, so that they do not
# end the run one at a time while the other cores idle.
function(td_add_fuzz_test)
  cmake_parse_arguments(F "" "NAME;FUZZ_DIR;WORK_DIR;RUNS;TIMEOUT;LOCK" "DEFINES" ${ARGN})
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 900)
  endif()
  add_test(NAME ${F_NAME}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/fuzz/run_fuzzer.sh ${F_FUZZ_DIR}
                   ${F_WORK_DIR} ${F_RUNS} ${F_DEFINES})
  set_tests_properties(${F_NAME} PROPERTIES LABELS slow TIMEOUT ${F_TIMEOUT}
                       SKIP_RETURN_CODE 77 COST 1000)
  if(F_LOCK)
    set_tests_properties(${F_NAME} PROPERTIES RESOURCE_LOCK ${F_LOCK})
  endif()
endfunction()
