# A host round trip whose differences are known: the runner's output must hold each expected line
# (a line of the log, the count of what differs, an object as it comes back), each at least once.
#
#   cmake -DRUNNER=... -DPLUGIN=... -DSCENE=... -DFILE=... -DFORMAT=... "-DEXPECT=line|line|..."
#         [-DOPTION=...] [-DREWRITE=... "-DWRITER=..."] -P round_trip_expecting.cmake
#
# OPTION: a script line run before the export (an option the export reads). REWRITE and WRITER: the
# exported file is written again by that writer of the SDK (a format the export does not choose)
# and the new file, FILE, is imported and compared with the host scene as it was before.
set(_options)
if(OPTION)
  list(APPEND _options "${OPTION}")
endif()
if(REWRITE)
  execute_process(COMMAND ${RUNNER} ${PLUGIN} --scene ${SCENE} ${_options} "@dump ${FILE}.before.txt"
                          "VIZExport ${FILE}.exported.viz"
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "the export failed (${_result}):\n${_output}")
  endif()
  execute_process(COMMAND ${REWRITE} ${FILE}.exported.viz ${FILE} ${WRITER}
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "the rewrite failed (${_result}):\n${_output}")
  endif()
  execute_process(COMMAND ${RUNNER} ${PLUGIN} "@import-compare ${FILE} ${FILE}.before.txt ${FORMAT}"
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
else()
  execute_process(COMMAND ${RUNNER} ${PLUGIN} --scene ${SCENE} ${_options} "@round-trip ${FILE} ${FORMAT}"
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
endif()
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
