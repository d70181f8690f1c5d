# The build stops at configure time for each compiler flag that changes
# float results, named in the message, rather than quietly building without
# it. Configures the source tree in a scratch folder once per flag.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_COMPILER=... -DC_COMPILER=...
#         "-DFLAGS=-ffast-math;..." -P check_refused_flags.cmake
foreach(var SOURCE_DIR WORK_DIR CXX_COMPILER C_COMPILER FLAGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_refused_flags.cmake needs -D${var}=...")
  endif()
endforeach()

foreach(flag IN LISTS FLAGS)
  file(REMOVE_RECURSE "${WORK_DIR}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DBUILD_TESTING=OFF
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${flag}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "configuring with CMAKE_CXX_FLAGS=${flag} succeeded; it must stop")
  endif()
  if(NOT err MATCHES "CMAKE_CXX_FLAGS contains ${flag}, which")
    message(FATAL_ERROR "configuring with ${flag} failed, but not for the flag:\n${err}")
  endif()
  message(STATUS "${flag}: refused")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
