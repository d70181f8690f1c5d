# Runs a tarn_math_check program on one file and holds it to the expected
# exit status and output (stdout and stderr together).
#   -DCHECK=program -DFILE=vectors -DEXIT=status [-DEMULATOR=a|b|c]
#   [-DEXPECT=regex]  must match the output
#   [-DEVERY=regex]   every reported "line N: ..." must match it
#   [-DFORBID=regex]  must not match the output
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${CHECK}" "${FILE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
string(LENGTH "${all}" length)
if(length GREATER 4000)
  string(SUBSTRING "${all}" 0 4000 shown)
  set(shown "${shown}\n... (${length} bytes in all)")
else()
  set(shown "${all}")
endif()

if(NOT rc STREQUAL EXIT)
  message(FATAL_ERROR "exit status ${rc}, expected ${EXIT}:\n${shown}")
endif()
if(DEFINED EXPECT AND NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}':\n${shown}")
endif()
if(DEFINED FORBID AND all MATCHES "${FORBID}")
  message(FATAL_ERROR "output matches '${FORBID}', which it must not:\n${shown}")
endif()
if(DEFINED EVERY)
  string(REPLACE ";" "," lines "${out}")
  string(REPLACE "\n" ";" lines "${lines}")
  set(reported 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^line [0-9]+: ")
      math(EXPR reported "${reported} + 1")
      if(NOT line MATCHES "${EVERY}")
        message(FATAL_ERROR "reported line does not match '${EVERY}':\n${line}")
      endif()
    endif()
  endforeach()
  if(reported EQUAL 0)
    message(FATAL_ERROR "no line reported:\n${shown}")
  endif()
  message(STATUS "${reported} reported lines, all matching '${EVERY}'")
endif()
