# Runs every test function of a Qt Test binary in a process of its own:
# each one must pass with no other function run before it.
#   cmake -DTEST_BINARY=... -P EachFunctionAlone.cmake
execute_process(COMMAND ${TEST_BINARY} -functions
                RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} -functions failed:\n${err}")
endif()
string(REGEX MATCHALL "[A-Za-z_0-9]+\\(\\)" functions "${listing}")
list(LENGTH functions count)
if(count EQUAL 0)
  message(FATAL_ERROR "no test functions listed:\n${listing}")
endif()
set(failed)
foreach(f ${functions})
  string(REPLACE "()" "" name "${f}")
  execute_process(COMMAND ${TEST_BINARY} ${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(APPEND failed ${name})
    message("${name} failed alone:\n${out}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "test functions that fail when run alone: ${failed}")
endif()
message(STATUS "${count} test functions pass one by one")
