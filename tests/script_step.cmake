# step(what command...) for the CMake scripts that drive whole builds in
# tests: runs the command, stops the test with its output when it fails,
# and leaves its standard output in last_output for the caller to check.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()
