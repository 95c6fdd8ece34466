# Shared helpers for targets and tests.

set(SORV_WARNING_OPTIONS -Wall -Wextra -Wno-unused-parameter)
add_compile_options(${SORV_WARNING_OPTIONS})
# Line tables are what a backtrace needs to name the function and the line;
# full debug information made every object a third slower to compile and the
# test executables slower to link.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
add_compile_definitions(QT_NO_CAST_FROM_BYTEARRAY QT_DEPRECATED_WARNINGS)

# moc runs through a cache of what it wrote (cmake/moc-cache.py.in): it reads
# every header a source includes, two seconds a test, and the same run comes
# back in the sanitized tree and in every clone. Debian's own Python first,
# which starts faster than a wrapper's; without one, moc itself.
find_program(SORV_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SORV_PYTHON3 python3)
if(SORV_PYTHON3)
  get_target_property(SORV_REAL_MOC Qt5::moc IMPORTED_LOCATION)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-cache.py.in ${CMAKE_BINARY_DIR}/moc-cache @ONLY)
  set_target_properties(Qt5::moc PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/moc-cache)
endif()

# gold, which binutils brings along, links in a third of the time the default
# linker takes; it counts in the test trees, with a hundred test executables.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold SORV_HAVE_GOLD)
if(SORV_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# A sanitized build: AddressSanitizer and UndefinedBehaviorSanitizer on what
# the tests test, the libraries, plug-ins and launcher, unoptimised, with line
# tables for the reports and with the assertions on (the build type's NDEBUG
# and Qt's QT_NO_DEBUG taken back). Every executable and plug-in, test code
# included, links the sanitizers' runtime, so heap errors are caught across
# the plug-in boundary too. Undefined behaviour stops the program instead of
# printing and going on. Test code itself compiles as in the plain test tree
# (sorv_test_code), which lets the compiler cache serve it from there.
# SORVANITE_ASAN is the older name.
option(SORVANITE_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
option(SORVANITE_ASAN "Same as SORVANITE_SANITIZE" OFF)
if(SORVANITE_SANITIZE OR SORVANITE_ASAN)
  set(SORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(-O0 -g1 -UNDEBUG -UQT_NO_DEBUG ${SORV_SANITIZE_FLAGS})
  add_link_options(${SORV_SANITIZE_FLAGS})
endif()

# Fuzz targets (fuzz/), built only with clang, which brings libFuzzer. The
# whole tree gets coverage instrumentation and both sanitizers, so that the
# libraries and plug-ins the targets reach are watched as well.
option(SORVANITE_FUZZ "Build the fuzz targets (clang only)" OFF)
if(SORVANITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SORVANITE_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The tests, their plug-ins and the benchmarks. The run command's tree leaves
# them out, so that it builds and checks only what the program runs.
option(SORVANITE_TESTS "Build the tests" ON)

# Seams that let tests provoke failures the server cannot (a failing commit)
# or point the shop at a local server. The tests need them; the run command's
# tree and a packaging build leave them out.
option(SORVANITE_TEST_HOOKS "Build the failure switches the tests use" ${SORVANITE_TESTS})
if(SORVANITE_TESTS AND NOT SORVANITE_TEST_HOOKS)
  message(FATAL_ERROR "The tests need SORVANITE_TEST_HOOKS=ON (or SORVANITE_TESTS=OFF)")
endif()

# Marks the sources that hold test hooks. Only they see VORMAK_TEST_HOOKS, and
# the headers declare the hooks either way, so every other object is compiled
# alike in the run command's tree and the test trees and ccache serves both.
# They compile on their own in every tree, outside the unity sources, so that
# the units are alike everywhere too.
function(sorv_test_hook_sources)
  set_property(SOURCE ${ARGN} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  if(SORVANITE_TEST_HOOKS)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS VORMAK_TEST_HOOKS)
  endif()
endfunction()

# The program's libraries and plug-ins compile eight files to a unit, which
# reads Qt's headers once a unit instead of once a file: a third of the
# processor time their files took one by one. Names private to a file must
# therefore differ within a library. Test code stays one file to a unit.
function(sorv_unity)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# The tests folder beside a target, in a tree that builds tests.
macro(sorv_add_tests)
  if(SORVANITE_TESTS)
    add_subdirectory(tests)
  endif()
endmacro()

# Targets the launcher runs with; sorv_add_runtime_target() gathers them into
# the target sorvanite_runtime.
function(sorv_runtime_targets)
  set_property(GLOBAL APPEND PROPERTY SORV_RUNTIME_TARGETS ${ARGN})
endfunction()

function(sorv_add_runtime_target)
  get_property(targets GLOBAL PROPERTY SORV_RUNTIME_TARGETS)
  add_custom_target(sorvanite_runtime)
  add_dependencies(sorvanite_runtime ${targets})
endfunction()

# A plug-in loaded at run time: a module library in a directory of the runtime tree.
#   sorv_add_plugin(<target> DIR <runtime subdir> [NO_PREFIX] SOURCES ... LIBS ...)
function(sorv_add_plugin target)
  cmake_parse_arguments(P "NO_PREFIX" "DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  sorv_unity(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SORV_RUNTIME_DIR}/${P_DIR})
  if(P_NO_PREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  sorv_runtime_targets(${target})
endfunction()

# Test code (tests, test plug-ins, test support) compiles alike in every test
# tree: without optimisation, as it runs once per test run, and with line
# tables only, enough for a backtrace to name the line. What it tests keeps
# the tree's own flags. Alike means alike to the compiler cache too, so the
# sanitized tree takes its test objects from the plain tree's build; nothing
# that differs between trees (a build path) may reach a test's command line.
function(sorv_test_code target)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${SORV_WARNING_OPTIONS} -O0 -g1)
endfunction()

if(SORVANITE_TESTS)
  # Qt's test module names the build folder on every test's command line, for
  # QFINDTESTDATA, which no test uses.
  get_target_property(defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  set_property(TARGET Qt5::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${defs})
  # Tests find the source tree through this link (tests/support/testpaths.h).
  file(CREATE_LINK ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/source SYMBOLIC)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/testcosts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/testsplit.cmake)
set(SORV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The listed cost of a test or of an entry of a split test, or nothing.
function(sorv_test_cost out name)
  set(cost "")
  list(FIND SORV_TEST_COSTS ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET SORV_TEST_COSTS ${at} cost)
  endif()
  set(${out} "${cost}" PARENT_SCOPE)
endfunction()

# The environment every test starts in: offscreen, and in the C locale, so
# that neither a translation in lang/ nor the user's language changes the
# texts a test compares.
set(SORV_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=)

# A QtTest executable registered with CTest.
#   sorv_add_test(<name> SOURCES ... LIBS ... [DEPENDS targets...] [LABELS ...])
# Tests run in SORV_TEST_ENVIRONMENT, in their own build directory, against the
# private server that the test command starts (MYSQL_UNIX_PORT /
# SORVANITE_TEST_SOCKET).
function(sorv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  sorv_test_code(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Sanitized code runs several times slower; one test function may then
  # take as long as the whole test, not only QtTest's five minutes.
  set(environment ${SORV_TEST_ENVIRONMENT})
  if(SORVANITE_SANITIZE OR SORVANITE_ASAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    math(EXPR function_ms "${T_TIMEOUT} * 1000")
    list(APPEND environment QTEST_FUNCTION_TIMEOUT=${function_ms})
  endif()
  sorv_test_cost(cost ${name})
  list(FIND SORV_TEST_SPLIT ${name} at)
  if(at LESS 0)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${environment}"
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}")
    if(cost)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
    return()
  endif()
  # A split test: its functions or rows run side by side as CTest entries
  # "<test>:<function>[:<row>]", each a process of its own with the whole
  # test's environment and timeout. The binary lists them when it links, so
  # new functions and rows need no upkeep; until it has linked once, the
  # test is one entry as any other.
  math(EXPR at "${at} + 1")
  list(GET SORV_TEST_SPLIT ${at} mode)
  if(NOT mode MATCHES "^(FUNCTIONS|ROWS)$")
    message(FATAL_ERROR "SORV_TEST_SPLIT: ${name} ${mode}: FUNCTIONS or ROWS")
  endif()
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${name}.entries.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ${SORV_TEST_ENVIRONMENT} ASAN_OPTIONS=detect_leaks=0
            ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DNAME=${name} -DMODE=${mode}
            -DOUT=${listing} -P ${SORV_CMAKE_DIR}/testentries.cmake
    VERBATIM)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${SORV_CMAKE_DIR}/testentries.cmake)
  set(entry_costs "")
  foreach(entry IN LISTS SORV_TEST_COSTS)
    if(entry MATCHES "^${name}:")
      sorv_test_cost(entry_cost ${entry})
      list(APPEND entry_costs ${entry} ${entry_cost})
    endif()
  endforeach()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "\
set(sorv_environment [==[${environment}]==])
set(sorv_entry_costs [==[${entry_costs}]==])
function(sorv_test_entry entry)
  # The function or row to run, if any, as one argument.
  add_test(\"\${entry}\" [==[$<TARGET_FILE:${name}>]==] \${ARGN})
  set_tests_properties(\"\${entry}\" PROPERTIES ENVIRONMENT \"\${sorv_environment}\"
    TIMEOUT ${T_TIMEOUT} LABELS [==[${T_LABELS}]==])
  # An entry not in the list of costs yet inherits the whole test's.
  set(cost [==[${cost}]==])
  list(FIND sorv_entry_costs \"\${entry}\" at)
  if(at GREATER_EQUAL 0)
    math(EXPR at \"\${at} + 1\")
    list(GET sorv_entry_costs \${at} cost)
  endif()
  if(cost)
    set_tests_properties(\"\${entry}\" PROPERTIES COST \${cost})
  endif()
endfunction()
if(EXISTS [==[${listing}]==])
  include([==[${listing}]==])
else()
  sorv_test_entry(${name})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# A plug-in built only for tests, placed in <build>/testplugins/<subdir>.
function(sorv_add_test_plugin target)
  cmake_parse_arguments(P "NO_PREFIX" "DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  sorv_unity(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  sorv_test_code(${target})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins/${P_DIR})
  if(P_NO_PREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
