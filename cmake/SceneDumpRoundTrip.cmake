# Reads a host scene description, writes the host scene, reads that and writes it again: both
# writes must be equal, byte for byte.
# cmake -DRUNNER=... -DPLUGIN=... -DSCENE=... -DOUT=<folder> -P SceneDumpRoundTrip.cmake
file(MAKE_DIRECTORY ${OUT})
foreach(step first second)
  execute_process(COMMAND ${RUNNER} ${PLUGIN} --scene ${SCENE} --dump-scene ${OUT}/${step}.txt
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${step} run failed: ${error}")
  endif()
  set(SCENE ${OUT}/${step}.txt)
endforeach()
file(READ ${OUT}/first.txt first)
file(READ ${OUT}/second.txt second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the scene written from ${OUT}/first.txt differs: ${OUT}/second.txt")
endif()
string(LENGTH "${first}" length)
if(length LESS 200)
  message(FATAL_ERROR "the written scene is too short to hold the sample")
endif()
