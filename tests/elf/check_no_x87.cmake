# Fails if an x86 object computes with x87 floating point. x87 registers
# hold 64-bit significands: a float or double result kept there is rounded
# a second time when it is stored, which changes the bits of rare inputs
# only, so no value test can be relied on to notice. Run as:
#   cmake -DOBJECT=<linked .so> -DOBJDUMP=... -P check_no_x87.cmake
# (linked, so that objdump names the target of every call)
#
# Every x87 instruction is an error, with one exception on 32-bit x86: the
# calling convention returns a libm result in st(0), and the caller must pop
# it to memory before SSE code can read it. Allowed is exactly that pop, as
# the first x87 instruction after the call, with no jump between:
#   - after a function returning double: fstpl to memory. If the callee left
#     excess precision in st(0), this store is the one rounding to double
#     that C prescribes for the returned value, and it rounds exactly as
#     SSE would; if the value already is a double, it is stored unchanged.
#     A NaN stays a NaN of the same sign and top payload bits.
#   - after a function returning float: fstps to memory, for the same reason.
#   - after either: fstp %st(0), which drops an unused result.
# Storing a double result with fstps would round it to float straight from
# extended precision, not as C's double-then-float conversion does, so that
# is an error. So is every x87 load (fld quiets a signalling NaN on the way
# in, so not even a copy through st(0) keeps the bits), any arithmetic,
# comparison or conversion, and any other access to the x87 state.
# 64-bit x86 returns floating-point results in xmm0, so there no x87
# instruction is allowed.
#
# The one other exception, also 32-bit only: fnstcw and fldcw with a memory
# operand, which read and set the control word around the calls into the C
# library's cos and sin, whose x87 arithmetic (if any) must run in the
# default rounding and precision whatever the caller set
# (src/common/float_mode.h). They compute nothing.
cmake_minimum_required(VERSION 3.25)  # IN_LIST
foreach(var OBJECT OBJDUMP)
  if(NOT ${var})
    message(FATAL_ERROR "check_no_x87: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${OBJECT}")
  message(FATAL_ERROR "check_no_x87: no file at ${OBJECT}")
endif()

execute_process(COMMAND ${OBJDUMP} -d -C -w --no-show-raw-insn ${OBJECT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_no_x87: `${OBJDUMP} -d ${OBJECT}` failed (${rc}): ${err}")
endif()
if(listing MATCHES "file format elf32-i386")
  set(returns_in_st0 TRUE)
elseif(listing MATCHES "file format elf64-x86-64")
  set(returns_in_st0 FALSE)
else()
  message(FATAL_ERROR "check_no_x87: ${OBJECT} is not an x86 ELF object to ${OBJDUMP}")
endif()

# Imports whose result comes back in st(0) on 32-bit x86, and the one store
# that takes each.
set(double_results cos sin sqrt)
set(float_results cosf sinf sqrtf)

string(REPLACE ";" "," listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(function "")
set(callee "")         # callee of the last call, while its result may be in st(0)
set(instructions 0)
set(violations "")
set(bad_functions "")
set(allowed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    set(callee "")
    continue()
  endif()
  if(NOT line MATCHES "^ *([0-9a-f]+):\t(.*)$")
    continue()
  endif()
  set(address "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REGEX REPLACE "^((rep|repz|repnz|repe|repne|lock|data16|addr32|notrack|bnd|[cdefgs]s) +)+" "" text "${text}")
  if(NOT text MATCHES "^([a-z0-9.]+)(.*)$")
    continue()
  endif()
  set(mnemonic "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" operands)
  math(EXPR instructions "${instructions} + 1")

  if(mnemonic MATCHES "^call")
    set(callee "")
    if(operands MATCHES "<([^@+>]+)")
      set(callee "${CMAKE_MATCH_1}")
    endif()
    continue()
  endif()
  if(mnemonic MATCHES "^(j|ret|loop|iret|sys)")
    set(callee "")
    continue()
  endif()
  if(NOT mnemonic MATCHES "^f")  # every x87 mnemonic, and only those, starts with f
    continue()
  endif()

  set(reason "")
  if(returns_in_st0 AND callee)
    if(callee IN_LIST double_results)
      set(kind double)
      set(store fstpl)
    elseif(callee IN_LIST float_results)
      set(kind float)
      set(store fstps)
    else()
      set(reason "x87 instruction after a call to ${callee}, which is not a known function returning float or double in st(0)")
    endif()
    if(NOT reason)
      if((mnemonic STREQUAL store AND operands MATCHES "\\(")
         OR (mnemonic STREQUAL "fstp" AND operands STREQUAL "%st(0)"))
        list(APPEND allowed "${function}: ${mnemonic} of the ${kind} result of ${callee}")
      else()
        set(reason "takes the ${kind} result of ${callee} with ${mnemonic}, where only ${store} to memory or fstp %st(0) stores it as C defines it")
      endif()
    endif()
  elseif(returns_in_st0 AND mnemonic MATCHES "^f(nstcw|ldcw)$" AND operands MATCHES "\\(")
    list(APPEND allowed "${function}: ${mnemonic}, the control word around a C library call")
  elseif(mnemonic MATCHES "^f(i?(add|sub|subr|mul|div|divr)p?[sl]?|sqrt|sin|cos|sincos|prem1?|scale|rndint|patan|ptan|yl2xp?1?|2xm1|abs|chs|xtract)$")
    set(reason "x87 arithmetic")
  elseif(mnemonic MATCHES "^f(n?(ldcw|stcw|ldenv|stenv|save|rstor|init|clex|stsw)|x(save|rstor))")
    set(reason "reads or changes the x87 control state")
  elseif(mnemonic MATCHES "^f(i?ld|bld)")
    set(reason "x87 load, which quiets a signalling NaN and leaves the value in extended precision")
  else()
    set(reason "x87 instruction that is not the store of a call's result")
  endif()
  set(callee "")  # the result, if any, has been taken
  if(reason)
    list(APPEND violations "${function} at 0x${address}: ${mnemonic} ${operands}: ${reason}")
    list(APPEND bad_functions "${function}")
  endif()
endforeach()

if(instructions EQUAL 0)
  message(FATAL_ERROR "check_no_x87: ${OBJDUMP} disassembled no instructions in ${OBJECT}")
endif()
if(violations)
  list(REMOVE_DUPLICATES bad_functions)
  list(SORT bad_functions)
  list(JOIN bad_functions ", " bad_text)
  list(LENGTH violations count)
  list(SUBLIST violations 0 40 shown)
  list(JOIN shown "\n  - " shown_text)
  message(FATAL_ERROR "${OBJECT} computes with x87 floating point (${count} instructions):\n"
                      "  - ${shown_text}\nx87 code in: ${bad_text}\n")
endif()
list(LENGTH allowed allowed_count)
if(allowed)
  list(REMOVE_DUPLICATES allowed)
  list(JOIN allowed "; " allowed_text)
  set(allowed_text "; allowed (${allowed_count}), libm results popped out of st(0) as the calling convention needs and the control word set around libm calls: ${allowed_text}")
endif()
message(STATUS "ok: no x87 floating point in ${instructions} instructions${allowed_text}")
