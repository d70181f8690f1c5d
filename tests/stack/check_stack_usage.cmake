# Holds the library to its stack budget, from what GCC writes beside each
# object: frame sizes with -fstack-usage (.su) and the call graph with
# -fcallgraph-info (.ci). Run as:
#   cmake -DOBJECTS=a.o|b.o|... -DBUDGET=bytes -P this file
#
# Every frame must be static (fixed when compiled: no alloca, no
# variable-length array) or bounded: "dynamic,bounded" is GCC's word for a
# frame it realigns at run time (an x86 function that keeps 32-byte vectors
# on the stack and also leaves by a tail call), and its figure is then the
# largest the frame can be. From each exported function, the deepest chain of
# frames through the library's own functions (translate's rare path, tarn::
# multiply_by_translation_in_default_mode, and the like) must fit in BUDGET
# bytes. Calls leaving the library (memcpy, cos, sin) are not counted; an
# indirect call cannot be bounded and fails.
foreach(var OBJECTS BUDGET)
  if(NOT ${var})
    message(FATAL_ERROR "check_stack_usage: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../exports.cmake)
tarn_exports(exports)

set(failures "")
macro(fail text)
  string(APPEND failures "\n  - ${text}")
endmacro()

# Functions are numbered in `names`; fn_<i>_bytes, fn_<i>_kind and
# fn_<i>_callees (indices) describe function i.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(names "")
set(edges "")  # caller name, callee name, alternately, resolved below
foreach(object IN LISTS objects)
  string(REGEX REPLACE "\\.(o|obj)$" "" stem "${object}")
  foreach(ext su ci)
    if(NOT EXISTS "${stem}.${ext}")
      fail("no ${stem}.${ext} (is the library built by GCC with TARN_STACK_USAGE on?)")
    endif()
  endforeach()
  if(NOT EXISTS "${stem}.su" OR NOT EXISTS "${stem}.ci")
    continue()
  endif()

  # path:line:column:function<TAB>bytes<TAB>static|dynamic|dynamic,bounded
  file(STRINGS "${stem}.su" lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^.*:[0-9]+:[0-9]+:([^\t]+)\t([0-9]+)\t([a-z,]+)$")
      fail("unreadable line in ${stem}.su: ${line}")
      continue()
    endif()
    list(LENGTH names i)
    list(APPEND names "${CMAKE_MATCH_1}")
    set(fn_${i}_bytes "${CMAKE_MATCH_2}")
    set(fn_${i}_kind "${CMAKE_MATCH_3}")
    set(fn_${i}_callees "")
  endforeach()

  # Nodes are titled by symbol; the label's first line is the name the .su
  # file uses. Edges join titles.
  file(READ "${stem}.ci" graph)
  string(REGEX MATCHALL "node: { title: \"[^\"]*\" label: \"[^\"\\\\]*" nodes "${graph}")
  set(titles "")
  set(labels "")
  foreach(node IN LISTS nodes)
    string(REGEX MATCH "title: \"([^\"]*)\" label: \"(.*)" _ "${node}")
    list(APPEND titles "${CMAKE_MATCH_1}")
    list(APPEND labels "${CMAKE_MATCH_2}")
  endforeach()
  string(REGEX MATCHALL "edge: { sourcename: \"[^\"]*\" targetname: \"[^\"]*\"" calls "${graph}")
  foreach(call IN LISTS calls)
    string(REGEX MATCH "sourcename: \"([^\"]*)\" targetname: \"([^\"]*)\"" _ "${call}")
    set(source "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    list(FIND titles "${source}" s)
    list(GET labels ${s} caller)
    if(target STREQUAL "__indirect_call")
      fail("${caller} makes an indirect call: its stack depth has no bound")
      continue()
    endif()
    list(FIND titles "${target}" t)
    list(GET labels ${t} callee)
    list(APPEND edges "${caller}" "${callee}")
  endforeach()
endforeach()

# Resolve the edges to functions of the library; anything else is outside.
list(LENGTH edges edge_words)
if(edge_words GREATER 0)
  math(EXPR last "${edge_words} - 1")
  foreach(k RANGE 0 ${last} 2)
    math(EXPR k1 "${k} + 1")
    list(GET edges ${k} caller)
    list(GET edges ${k1} callee)
    list(FIND names "${caller}" c)
    list(FIND names "${callee}" e)
    if(c GREATER -1 AND e GREATER -1)
      list(APPEND fn_${c}_callees ${e})
    endif()
  endforeach()
endif()

# Deepest chain from function i: its frame plus its deepest callee's chain.
function(chain i)
  if(DEFINED fn_${i}_depth)
    return()
  endif()
  if(fn_${i}_visiting)
    list(GET names ${i} name)
    message(FATAL_ERROR "check_stack_usage: ${name} is recursive; its stack depth has no bound")
  endif()
  set(fn_${i}_visiting TRUE)
  set(deepest 0)
  set(path "")
  foreach(e IN LISTS fn_${i}_callees)
    chain(${e})
    if(fn_${e}_depth GREATER deepest)
      set(deepest ${fn_${e}_depth})
      set(path " -> ${fn_${e}_path}")
    endif()
  endforeach()
  list(GET names ${i} name)
  math(EXPR depth "${fn_${i}_bytes} + ${deepest}")
  set(fn_${i}_depth ${depth} PARENT_SCOPE)
  set(fn_${i}_path "${name} (${fn_${i}_bytes})${path}" PARENT_SCOPE)
  # Results of the callees, for the caller's later look-ups.
  foreach(e IN LISTS fn_${i}_callees)
    set(fn_${e}_depth ${fn_${e}_depth} PARENT_SCOPE)
    set(fn_${e}_path "${fn_${e}_path}" PARENT_SCOPE)
  endforeach()
endfunction()

set(table "")
list(LENGTH names count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last})
    list(GET names ${i} name)
    if(NOT fn_${i}_kind MATCHES "^(static|dynamic,bounded)$")
      fail("${name}: frame is ${fn_${i}_kind}, not bounded at compile time")
    endif()
    string(APPEND table "\n  ${fn_${i}_bytes}\t${fn_${i}_kind}\t${name}")
  endforeach()
endif()

set(chains "")
foreach(export IN LISTS exports)
  set(found -1)
  set(i 0)
  foreach(name IN LISTS names)
    if(name MATCHES "(^| )${export}\\(")
      set(found ${i})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  if(found EQUAL -1)
    fail("no stack figure for ${export}")  # the check would pass vacuously
    continue()
  endif()
  chain(${found})
  string(APPEND chains "\n  ${fn_${found}_depth}\t${fn_${found}_path}")
  if(fn_${found}_depth GREATER BUDGET)
    fail("${export} needs ${fn_${found}_depth} bytes of stack, over the budget of ${BUDGET}: ${fn_${found}_path}")
  endif()
endforeach()

set(report "frames (bytes, kind, function):${table}\ndeepest chain from each export (bytes: frames):${chains}")
if(failures)
  message(FATAL_ERROR "stack bound of ${BUDGET} bytes broken:${failures}\n${report}")
endif()
message(STATUS "ok: every frame bounded, every export within ${BUDGET} bytes\n${report}")
