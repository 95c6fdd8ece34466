# Run after a split test links (cmake -P): asks the test binary for its test
# functions and rows (QtTest's -datatags) and writes one CTest entry per
# function (MODE FUNCTIONS) or per row (MODE ROWS; a function without rows
# stays one entry) into OUT, for the test's include file to register.
#   -DEXE=<test binary> -DNAME=<test> -DMODE=FUNCTIONS|ROWS -DOUT=<file>
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${EXE}" -datatags
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} -datatags failed (${result}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(seen "")
foreach(line IN LISTS lines)
  # "<class> <function>[ <row>]"; anything else on stdout is not a listing.
  if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(function "${CMAKE_MATCH_1}")
  set(row "${CMAKE_MATCH_3}")
  if(MODE STREQUAL "ROWS" AND NOT row STREQUAL "")
    set(argument "${function}:${row}")
  else()
    set(argument "${function}")
  endif()
  # CTest keeps its record of costs as space-separated lines: entry names
  # take no spaces, nor anything a shell or a regular expression would read.
  string(REGEX REPLACE "[^A-Za-z0-9_.:+-]+" "_" entry "${NAME}:${argument}")
  if(entry IN_LIST seen)
    if(argument STREQUAL function)
      continue()
    endif()
    set(n 2)
    while("${entry}_${n}" IN_LIST seen)
      math(EXPR n "${n} + 1")
    endwhile()
    set(entry "${entry}_${n}")
  endif()
  list(APPEND seen "${entry}")
  string(APPEND text "sorv_test_entry([==[${entry}]==] [==[${argument}]==])\n")
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${NAME} -datatags listed no test function")
endif()
file(WRITE "${OUT}.new" "${text}")
# An unchanged listing leaves the file and CTest's view alone.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
