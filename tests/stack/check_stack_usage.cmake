# Holds every function of the library to the stack budget, from the frame
# figures GCC writes with -fstack-usage (one .su file beside each object).
# Run as: cmake -DOBJECTS=a.o|b.o|... -DBUDGET=bytes -P this file.
#
# A frame must be static (fixed when compiled: no alloca, no variable-length
# array) and at most BUDGET bytes. This covers the exported functions and the
# library's internal callees (tarn::multiply_matrices and the like) alike.
foreach(var OBJECTS BUDGET)
  if(NOT ${var})
    message(FATAL_ERROR "check_stack_usage: ${var} is not set")
  endif()
endforeach()

set(exports
  tarn_float_to_half tarn_matrix_copy tarn_matrix_identity tarn_matrix_multiply
  tarn_matrix_rotate tarn_matrix_scale tarn_matrix_translate)

string(REPLACE "|" ";" objects "${OBJECTS}")
set(failures "")
set(table "")
set(names "")
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.(o|obj)$" ".su" figures "${object}")
  if(NOT EXISTS "${figures}")
    string(APPEND failures "\n  - no stack figures at ${figures} (is the library built by GCC with -fstack-usage?)")
    continue()
  endif()
  file(STRINGS "${figures}" lines)
  foreach(line IN LISTS lines)
    # path:line:column:function<TAB>bytes<TAB>static|dynamic|dynamic,bounded
    if(NOT line MATCHES "^.*:[0-9]+:[0-9]+:([^\t]+)\t([0-9]+)\t([a-z,]+)$")
      string(APPEND failures "\n  - unreadable line in ${figures}: ${line}")
      continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(bytes "${CMAKE_MATCH_2}")
    set(kind "${CMAKE_MATCH_3}")
    list(APPEND names "${function}")
    string(APPEND table "\n  ${bytes}\t${kind}\t${function}")
    if(NOT kind STREQUAL "static")
      string(APPEND failures "\n  - ${function}: frame is ${kind}, not fixed at compile time")
    endif()
    if(bytes GREATER BUDGET)
      string(APPEND failures "\n  - ${function}: frame of ${bytes} bytes exceeds the budget of ${BUDGET}")
    endif()
  endforeach()
endforeach()

# Every export must be among the figures, or the check would pass vacuously.
foreach(export IN LISTS exports)
  set(found FALSE)
  foreach(function IN LISTS names)
    if(function MATCHES "(^| )${export}\\(")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    string(APPEND failures "\n  - no stack figure for ${export}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "stack bound of ${BUDGET} bytes broken:${failures}\nframes (bytes, kind, function):${table}")
endif()
message(STATUS "ok: every frame static and within ${BUDGET} bytes (bytes, kind, function):${table}")
