# A file edited after its export must not compare as the host scene it came from: the runner
# exports the scene and dumps it, the file is compared as it is (nothing differs), then with one
# edit (a regular expression and its replacement), after which the comparison must fail and show
# the expected line.
#
#   cmake -DRUNNER=... -DPLUGIN=... -DSCENE=... -DWORK=... -DFORMAT=... -DFROM=... -DTO=... -DEXPECT=...
#         -P round_trip_edited.cmake
file(MAKE_DIRECTORY ${WORK})
set(_file ${WORK}/exported.${FORMAT})
execute_process(COMMAND ${RUNNER} ${PLUGIN} --scene ${SCENE} "@dump ${WORK}/before.txt" "VIZExport ${_file}"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the export failed:\n${_output}")
endif()
execute_process(COMMAND ${RUNNER} ${PLUGIN} "@import-compare ${_file} ${WORK}/before.txt ${FORMAT} strict"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the file as exported differs from the scene:\n${_output}")
endif()
file(READ ${_file} _text)
string(REGEX REPLACE "${FROM}" "${TO}" _edited "${_text}")
if(_edited STREQUAL _text)
  message(FATAL_ERROR "the file holds nothing that matches ${FROM}")
endif()
file(WRITE ${WORK}/edited.${FORMAT} "${_edited}")
execute_process(COMMAND ${RUNNER} ${PLUGIN} "@import-compare ${WORK}/edited.${FORMAT} ${WORK}/before.txt ${FORMAT} strict"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
message("${_output}")
if(_result EQUAL 0)
  message(FATAL_ERROR "the edited file compares as the scene it came from")
endif()
string(FIND "${_output}" "${EXPECT}\n" _at)
if(_at LESS 0)
  message(FATAL_ERROR "the comparison does not show: ${EXPECT}")
endif()
