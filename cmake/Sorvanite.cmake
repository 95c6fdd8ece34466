# Shared helpers for targets and tests.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_NO_CAST_FROM_BYTEARRAY QT_DEPRECATED_WARNINGS)

# A sanitized build: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, libraries, plug-ins and test plug-ins included, so that errors across
# the plug-in boundary are caught too. Undefined behaviour stops the program
# instead of printing and going on. SORVANITE_ASAN is the older name.
option(SORVANITE_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
option(SORVANITE_ASAN "Same as SORVANITE_SANITIZE" OFF)
if(SORVANITE_SANITIZE OR SORVANITE_ASAN)
  set(SORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${SORV_SANITIZE_FLAGS})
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

# Seams that let tests provoke failures the server cannot (a failing commit);
# a packaging build turns them off.
option(SORVANITE_TEST_HOOKS "Build the failure switches the tests use" ON)
if(SORVANITE_TEST_HOOKS)
  add_compile_definitions(VORMAK_TEST_HOOKS)
endif()

# A plug-in loaded at run time: a module library in a directory of the runtime tree.
#   sorv_add_plugin(<target> DIR <runtime subdir> [NO_PREFIX] SOURCES ... LIBS ...)
function(sorv_add_plugin target)
  cmake_parse_arguments(P "NO_PREFIX" "DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SORV_RUNTIME_DIR}/${P_DIR})
  if(P_NO_PREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()

# A QtTest executable registered with CTest.
#   sorv_add_test(<name> SOURCES ... LIBS ... [DEPENDS targets...] [LABELS ...])
# Tests run offscreen, in their own build directory, against the private server
# that the test command starts (MYSQL_UNIX_PORT / SORVANITE_TEST_SOCKET).
function(sorv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  target_compile_definitions(${name} PRIVATE
    SORV_RUNTIME_DIR="${SORV_RUNTIME_DIR}"
    SORV_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/testplugins"
    SORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Sanitized code runs several times slower.
  if(SORVANITE_SANITIZE OR SORVANITE_ASAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
endfunction()

# A plug-in built only for tests, placed in <build>/testplugins/<subdir>.
function(sorv_add_test_plugin target)
  cmake_parse_arguments(P "NO_PREFIX" "DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins/${P_DIR})
  if(P_NO_PREFIX)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
