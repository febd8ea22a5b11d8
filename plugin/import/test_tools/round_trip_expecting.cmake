# A host round trip whose differences are known: the runner's output must hold each expected line
# (a line of the log, the count of what differs, an object as it comes back), each at least once.
#
#   cmake -DRUNNER=... -DPLUGIN=... -DSCENE=... -DFILE=... -DFORMAT=... "-DEXPECT=line|line|..."
#         -P round_trip_expecting.cmake
execute_process(COMMAND ${RUNNER} ${PLUGIN} --scene ${SCENE} "@round-trip ${FILE} ${FORMAT}"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
message("${_output}")
string(REPLACE "|" ";" _expected "${EXPECT}")
set(_missing "")
foreach(_line IN LISTS _expected)
  string(FIND "${_output}" "${_line}\n" _at)
  if(_at LESS 0)
    string(APPEND _missing "\n  ${_line}")
  endif()
endforeach()
if(_missing)
  message(FATAL_ERROR "the round trip's output lacks:${_missing}")
endif()
