# Checks the built shared object from the outside, as a loader and a client
# see it. Run as: cmake -DLIBRARY=... -DREADELF=... -DNM=... [-DSONAME=...]
# -P this file. SONAME is libtarn_math.so unless the build is the
# distributions' versioned one (libtarn_math.so.<interface version>).
if(NOT SONAME)
  set(SONAME libtarn_math.so)
endif()
foreach(var LIBRARY READELF NM)
  if(NOT ${var})
    message(FATAL_ERROR "check_interface: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_interface: no file at ${LIBRARY}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/needed_libraries.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../exports.cmake)

set(failures "")
function(fail text)
  set(failures "${failures}\n  - ${text}" PARENT_SCOPE)
endfunction()

# --- Dynamic section: SONAME, DT_NEEDED, no text relocations, no init code.
step("check_interface: readelf -dW" ${READELF} -dW ${LIBRARY})
set(dynamic "${last_output}")
string(REPLACE "." "\\." soname_regex "${SONAME}")
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname_regex}\\]")
  fail("SONAME is not exactly ${SONAME}")
endif()
needed_libraries(needed "${dynamic}")
foreach(lib IN LISTS needed)
  if(NOT lib MATCHES "^(libc\\.so(\\.6)?|libm\\.so(\\.6)?|libtarn_platform\\.so)$")
    fail("unexpected DT_NEEDED ${lib} (C++ runtime or other dependency)")
  endif()
endforeach()
if(dynamic MATCHES "\\(TEXTREL\\)" OR dynamic MATCHES "\\(FLAGS\\)[^\n]*TEXTREL")
  fail("text relocations present")
endif()
if(dynamic MATCHES "\\((INIT|INIT_ARRAY|FINI|FINI_ARRAY|PREINIT_ARRAY)\\)")
  fail("an init/fini entry would run library code at load or unload")
endif()

# --- Exports: exactly the functions of tests/exports.def, all code.
tarn_exports(expected)
list(SORT expected)
step("check_interface: nm -D --defined-only" ${NM} -D --defined-only ${LIBRARY})
set(defined "${last_output}")
string(REGEX MATCHALL "[^\n]+" defined_lines "${defined}")
set(exported "")
foreach(line IN LISTS defined_lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(type STREQUAL "A")  # version-definition markers, not symbols
      continue()
    endif()
    list(APPEND exported "${name}")
    if(NOT type STREQUAL "T")
      fail("export ${name} has type ${type}, not code (T)")
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  fail("exports are [${exported}], tests/exports.def lists [${expected}]")
endif()

# --- Imports: only memory moves, math and compiler support; nothing that
# allocates, opens files, starts threads or reads the environment. Not
# sincos: the rotation's results are the bits of the C library's sin and cos,
# and a compiler that merges the two calls into one of sincos asks another
# function for them.
step("check_interface: nm -D --undefined-only" ${NM} -D --undefined-only ${LIBRARY})
set(undefined "${last_output}")
string(REGEX MATCHALL "[^\n]+" undefined_lines "${undefined}")
set(imports "")
foreach(line IN LISTS undefined_lines)
  if(line MATCHES "([^ @]+)(@[^ ]*)?$")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND imports "${name}")
    if(NOT name MATCHES "^(memcpy|memmove|memset|cos|sin|sqrtf|__stack_chk_fail|__stack_chk_guard|__aeabi_[a-z0-9_]+|__cxa_finalize|__gmon_start__|_ITM_[A-Za-z]+)$")
      fail("unexpected import ${name}")
    endif()
  endif()
endforeach()

# --- Calls from inside: the library reaches its own functions directly (a
# PLT slot for an export would let another library's symbol of that name
# interpose, and costs an indirect jump), and builds its operands and copies
# its matrices without memset/memcpy/memmove calls: a call into the C library
# costs more than the sixteen words it would move.
step("check_interface: readelf -rW" ${READELF} -rW ${LIBRARY})
set(relocations "${last_output}")
string(REGEX MATCHALL "[^\n]*_JUMP_SLOT[^\n]*" slot_lines "${relocations}")
foreach(line IN LISTS slot_lines)
  if(line MATCHES " (tarn_[a-z_0-9]+|memset|memcpy|memmove)(@[^ ]*)?( \\+ [0-9a-f]+)?$")
    fail("PLT slot for ${CMAKE_MATCH_1}: a call from inside the library goes through the PLT")
  endif()
endforeach()

# --- Segments and sections: non-executable stack, no writable data of its own.
step("check_interface: readelf -lW" ${READELF} -lW ${LIBRARY})
set(segments "${last_output}")
if(NOT segments MATCHES "GNU_STACK[^\n]* RW  ")
  fail("stack is not marked non-executable (GNU_STACK RW)")
endif()
# 64-bit devices may run 16 KiB pages; a segment aligned for 4 KiB pages
# does not load there. 32-bit ARM Android stays on 4 KiB pages.
step("check_interface: readelf -hW" ${READELF} -hW ${LIBRARY})
set(header "${last_output}")
if(header MATCHES "Class:[ \t]+ELF64")
  string(REGEX MATCHALL "\n *LOAD [^\n]+" load_lines "${segments}")
  if(NOT load_lines)
    fail("no LOAD segments found in readelf -l output")
  endif()
  foreach(line IN LISTS load_lines)
    string(STRIP "${line}" line)
    if(NOT line MATCHES "(0x[0-9a-fA-F]+)$")
      fail("cannot read the alignment of segment: ${line}")
      continue()
    endif()
    math(EXPR align "${CMAKE_MATCH_1}")
    if(align LESS 16384)
      fail("LOAD segment aligned to ${CMAKE_MATCH_1}, below 16 KiB pages (0x4000): ${line}")
    endif()
  endforeach()
endif()

step("check_interface: readelf -SW" ${READELF} -SW ${LIBRARY})
set(sections "${last_output}")
string(REGEX MATCHALL "\\] \\.(data|bss)[^\n]*" data_sections "${sections}")
foreach(line IN LISTS data_sections)
  if(line MATCHES "^\\] (\\.[a-z.]+) +[A-Z]+ +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)")
    # Kept aside: the size test below is a match of its own and clears them.
    set(section "${CMAKE_MATCH_1}")
    set(size "${CMAKE_MATCH_2}")
    if(NOT size MATCHES "^0+$")
      fail("section ${section} holds 0x${size} bytes: the library keeps no data")
    endif()
  endif()
endforeach()

list(JOIN needed ", " needed_text)
list(JOIN imports ", " imports_text)
if(failures)
  message(FATAL_ERROR "${LIBRARY} breaks its interface:${failures}\nneeded: ${needed_text}\nimports: ${imports_text}")
endif()
list(LENGTH expected export_count)
message(STATUS "ok: ${export_count} exports (tests/exports.def), SONAME ${SONAME}, needed: ${needed_text}; imports: ${imports_text}")
