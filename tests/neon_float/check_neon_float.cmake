# Fails if NEON float arithmetic runs in libtarn_math.so where it may not.
#
# ARMv7 NEON float arithmetic flushes subnormals to zero, so the library may
# use it only in a product whose operands have passed the guard. Reading the
# object for NEON instructions cannot tell a guarded block from a fall-back
# the compiler vectorised beside it: which block is which is a question of
# control flow, and the shape of that flow is the compiler's. So this test
# runs the code instead. Each case of neon_float_probe.c makes one call
# under qemu-user with one guest instruction per translation block, and
# qemu's in_asm log then lists every library instruction the call executed
# (each block is translated, and logged, when control first reaches it).
# A case whose operands the guard must reject (a subnormal, or a normal
# below the guard's band, in either operand or in translate's offset), and
# every function that has no guard at all, fails on any NEON data-processing
# instruction with an f32 type on d or q registers. This holds for any code
# shape and any compiler; what it cannot see is a path the cases do not take.
# The guarded products whose operands pass must show NEON float arithmetic
# in a build that has the guarded NEON product: otherwise the trace, or the
# pattern below, would be missing what it looks for and prove nothing.
#
# -DPROBE=<probe> -DEMULATOR=<qemu|args...> ('|'-separated)
# -DCASES=<case|case...> -DWORK_DIR=<dir for the logs>
foreach(var PROBE EMULATOR CASES WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_neon_float.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" cases "${CASES}")
list(GET emulator 0 qemu)
execute_process(COMMAND ${qemu} -h OUTPUT_VARIABLE qemu_help RESULT_VARIABLE rc)
if(qemu_help MATCHES "-one-insn-per-tb")
  set(one_insn -one-insn-per-tb)
elseif(qemu_help MATCHES "-singlestep")
  set(one_insn -singlestep)
else()
  message(FATAL_ERROR "${qemu} offers neither -one-insn-per-tb nor -singlestep (rc ${rc})")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")

# One qemu in_asm line: "0x<address>:  <encoding>  <mnemonic> <operands>".
# NEON float arithmetic: an f32 type (vmul.f32, vmla.f32, vcvt.f32.s32, ...)
# whose first operand is a d or q register. VFP single precision works on s
# registers only; vcvt between f32 and f64 (VFP) has an f64 type; vmov of an
# immediate or a register computes nothing.
set(neon_float "^0x([0-9a-f]+): +[0-9a-f ]+ +(v[a-z0-9]+(\\.[a-z0-9]+)*) +([dq][0-9]+)")

set(failures "")
foreach(case IN LISTS cases)
  set(log "${WORK_DIR}/${case}.log")
  file(REMOVE "${log}")
  execute_process(COMMAND ${emulator} ${one_insn} -d in_asm,nochain -D ${log} ${PROBE} ${case}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${case}: the probe failed (${rc}):\n${out}${err}")
  endif()
  if(NOT out MATCHES "library 0x([0-9a-f]+) 0x([0-9a-f]+)")
    message(FATAL_ERROR "${case}: the probe did not say where the library is:\n${out}")
  endif()
  math(EXPR text_start "0x${CMAKE_MATCH_1}")
  math(EXPR text_end "0x${CMAKE_MATCH_2}")
  if(NOT out MATCHES "entry 0x([0-9a-f]+)")
    message(FATAL_ERROR "${case}: the probe did not name the export's entry:\n${out}")
  endif()
  set(entry "${CMAKE_MATCH_1}")
  if(NOT out MATCHES "expect (neon-float|none)")
    message(FATAL_ERROR "${case}: the probe did not say what to expect:\n${out}")
  endif()
  set(expect "${CMAKE_MATCH_1}")
  # The export itself must be in the trace, or nothing below means anything.
  file(STRINGS "${log}" entry_lines REGEX "^0x${entry}:")
  if(NOT entry_lines)
    message(FATAL_ERROR "${case}: the qemu log ${log} does not hold the export's entry "
                        "0x${entry}; is -d in_asm logging guest code?")
  endif()
  file(STRINGS "${log}" candidates REGEX "${neon_float}")
  set(found "")
  foreach(line IN LISTS candidates)
    string(REGEX MATCH "${neon_float}" _ "${line}")
    set(address "${CMAKE_MATCH_1}")
    set(mnemonic "${CMAKE_MATCH_2}")
    if(NOT mnemonic MATCHES "\\.f32" OR mnemonic MATCHES "\\.f64" OR mnemonic MATCHES "^vmov")
      continue()
    endif()
    math(EXPR pc "0x${address}")
    if(pc GREATER_EQUAL text_start AND pc LESS text_end)
      string(REGEX REPLACE " +" " " line "${line}")
      list(APPEND found "${line}")
    endif()
  endforeach()
  list(LENGTH found count)
  if(expect STREQUAL "none" AND count GREATER 0)
    list(JOIN found "\n    " listing)
    string(APPEND failures "${case}: ${count} NEON float instructions ran where the guard did "
                           "not pass (or where there is none):\n    ${listing}\n")
  elseif(expect STREQUAL "neon-float" AND count EQUAL 0)
    string(APPEND failures "${case}: the guarded NEON product did not show in the trace; the "
                           "check would prove nothing\n")
  else()
    message(STATUS "${case}: ${count} NEON float instructions (expected: ${expect})")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
