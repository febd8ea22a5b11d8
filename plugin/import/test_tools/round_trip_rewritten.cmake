# A host round trip through a file of a writer the export does not choose: the runner dumps the
# host scene and exports it, import_viz_rewrite writes the file again with that writer, and a
# second runner imports the new file into a new scene and compares it with the dump, strictly.
#
#   cmake -DRUNNER=... -DPLUGIN=... -DSCENE=... -DREWRITE=... -DWRITER=... -DWORK=... -DFORMAT=...
#         -P round_trip_rewritten.cmake
file(MAKE_DIRECTORY ${WORK})

macro(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  message("${_output}")
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "step failed (${_result}): ${ARGN}")
  endif()
endmacro()

run_step(${RUNNER} ${PLUGIN} --scene ${SCENE} "@dump ${WORK}/before.txt" "VIZExport ${WORK}/exported.viz")
run_step(${REWRITE} ${WORK}/exported.viz ${WORK}/rewritten.viz ${WRITER})
run_step(${RUNNER} ${PLUGIN} "@import-compare ${WORK}/rewritten.viz ${WORK}/before.txt ${FORMAT} strict")
