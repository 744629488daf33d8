# Renders every line of a settings table with the native tool and with the
# cross-built tool under the emulator, and requires identical files.
# Inputs: NATIVE, TOOL (cross-built), LAUNCHER (runs TOOL under the
# emulator), TABLE, WORK; PROGRAMME, a programme file whose exports are
# compared too.
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../install/RunCommand.cmake)

if(NOT NATIVE OR NOT EXISTS "${NATIVE}")
  message(FATAL_ERROR "no native tonegen to compare with ('${NATIVE}'); configure the cross "
                      "build with -DONDAVEX_NATIVE_TONEGEN=<native build>/cli/tonegen")
endif()
if(NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "the cross-built tonegen is missing: ${TOOL}")
endif()
# Two programs for two machines, or the comparison proves nothing.
find_program(FILE_COMMAND file REQUIRED)
run(${FILE_COMMAND} -L ${TOOL})
set(tool_kind "${RUN_OUTPUT}")
run(${FILE_COMMAND} -L ${NATIVE})
set(native_kind "${RUN_OUTPUT}")
if(NOT tool_kind MATCHES "ELF" OR NOT native_kind MATCHES "ELF")
  message(FATAL_ERROR "not two programs:\n${tool_kind}${native_kind}")
endif()
string(REGEX REPLACE "^[^:]*: " "" tool_machine "${tool_kind}")
string(REGEX REPLACE "^[^:]*: " "" native_machine "${native_kind}")
string(REGEX MATCH "ELF [^,]*, [^,]*" tool_machine "${tool_machine}")
string(REGEX MATCH "ELF [^,]*, [^,]*" native_machine "${native_machine}")
if(tool_machine STREQUAL native_machine)
  message(FATAL_ERROR "both tools are ${tool_machine}; nothing is compared across machines")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/native ${WORK}/cross)
file(STRINGS ${TABLE} lines REGEX "^[^#]")
set(count 0)
set(differing)
foreach(line IN LISTS lines)
  separate_arguments(words UNIX_COMMAND "${line}")
  list(POP_FRONT words name)
  run(${CMAKE_COMMAND} -E env TONEGEN_SOUND=null
      ${NATIVE} render ${words} -o ${WORK}/native/${name}.wav)
  run(${CMAKE_COMMAND} -E env TONEGEN_SOUND=null
      ${LAUNCHER} render ${words} -o ${WORK}/cross/${name}.wav)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${WORK}/native/${name}.wav ${WORK}/cross/${name}.wav
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    execute_process(COMMAND cmp ${WORK}/native/${name}.wav ${WORK}/cross/${name}.wav
                    OUTPUT_VARIABLE where ERROR_VARIABLE where
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "byte [0-9]+|EOF.*" where "${where}")
    string(APPEND differing "\n  ${name}: first difference at ${where}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no settings in ${TABLE}")
endif()
# The programme's export in floats, so that no rounding to words hides a
# difference.
if(PROGRAMME)
  get_filename_component(name "${PROGRAMME}" NAME_WE)
  run(${CMAKE_COMMAND} -E env TONEGEN_SOUND=null
      ${NATIVE} programme ${PROGRAMME} --export ${WORK}/native/${name}.wav --float)
  run(${CMAKE_COMMAND} -E env TONEGEN_SOUND=null
      ${LAUNCHER} programme ${PROGRAMME} --export ${WORK}/cross/${name}.wav --float)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                    ${WORK}/native/${name}.wav ${WORK}/cross/${name}.wav
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    string(APPEND differing "\n  programme ${name}: the exports differ")
  endif()
  math(EXPR count "${count} + 1")
endif()
if(differing)
  message(FATAL_ERROR "files differ (kept in ${WORK}):${differing}")
endif()
message(STATUS "${count} settings, identical files (${native_machine} and ${tool_machine})")
