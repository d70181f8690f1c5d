# One rounding per operation, in source order: no contraction into fused
# multiply-add (GCC contracts by default wherever the target has FMA), and on
# 32-bit x86 SSE2 arithmetic instead of x87 extended precision.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$"
     OR (CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()

foreach(flag IN ITEMS -ffast-math -Ofast -funsafe-math-optimizations -ffp-contract=fast)
  foreach(var IN ITEMS CMAKE_C_FLAGS CMAKE_CXX_FLAGS)
    string(FIND " ${${var}} " " ${flag} " found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${var} contains ${flag}, which breaks bit-exact results")
    endif()
  endforeach()
endforeach()
