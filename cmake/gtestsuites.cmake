# Included by CTest for each test program (see zarvo_test): registers one
# test per GoogleTest suite, which runs the suite's tests in one process.
# The suites are listed again only when the program is newer than the list.
#   ZARVO_SUITES_PROGRAM  the test program
#   ZARVO_SUITES_DIR      where its tests run
#   ZARVO_SUITES_TIMEOUT  seconds a test of it may take
#   ZARVO_SUITES_COST     a test's scheduling cost (a higher one starts sooner)
#   ZARVO_SUITES_LIST     the list written for CTest

if(NOT EXISTS "${ZARVO_SUITES_PROGRAM}")
  get_filename_component(_missing "${ZARVO_SUITES_PROGRAM}" NAME)
  add_test("${_missing}_NOT_BUILT" "${ZARVO_SUITES_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${ZARVO_SUITES_LIST}" OR "${ZARVO_SUITES_PROGRAM}" IS_NEWER_THAN "${ZARVO_SUITES_LIST}")
  execute_process(COMMAND "${ZARVO_SUITES_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${ZARVO_SUITES_DIR}"
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 120)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ZARVO_SUITES_PROGRAM} --gtest_list_tests failed (${_rc}):\n${_out}${_err}")
  endif()
  # Parameter comments may hold any text: drop them before the lines are a list.
  string(REGEX REPLACE " +#[^\n]*" "" _out "${_out}")
  string(REPLACE ";" "" _out "${_out}")
  string(REPLACE "[" "" _out "${_out}")
  string(REPLACE "]" "" _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_script "")
  set(_suite "")
  set(_count 0)
  macro(_zarvo_suite_done)
    if(NOT _suite STREQUAL "" AND _count GREATER 0)
      math(EXPR _timeout "${ZARVO_SUITES_TIMEOUT} * ${_count}")
      math(EXPR _cost "(${ZARVO_SUITES_COST} + 1) * ${_count}")
      string(APPEND _script
        "add_test([==[${_suite}]==] [==[${ZARVO_SUITES_PROGRAM}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${ZARVO_SUITES_DIR}]==]"
        " TIMEOUT ${_timeout} COST ${_cost})\n")
      # A suite of one test that skips itself shows as skipped.
      if(_count EQUAL 1)
        string(APPEND _script
          "set_tests_properties([==[${_suite}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\] 1 test]==])\n")
      endif()
    endif()
  endmacro()
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ ].*)\\.$")
      _zarvo_suite_done()
      set(_suite "${CMAKE_MATCH_1}")
      set(_count 0)
    elseif(_line MATCHES "^  +[^ ]")
      math(EXPR _count "${_count} + 1")
    endif()
  endforeach()
  _zarvo_suite_done()
  file(WRITE "${ZARVO_SUITES_LIST}" "${_script}")
endif()
include("${ZARVO_SUITES_LIST}")
