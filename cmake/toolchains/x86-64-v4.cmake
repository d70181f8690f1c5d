# The host compiler for x86-64-v4 (AVX-512 F, BW, CD, DQ, VL on top of
# x86-64-v3): the ISA switch picks the AVX-512 paths. On a CPU that has them
# this is not a cross build: the host's GoogleTest links as usual.
set(CMAKE_C_FLAGS_INIT "-march=x86-64-v4")
set(CMAKE_CXX_FLAGS_INIT "-march=x86-64-v4")

# The CPU flags (as /proc/cpuinfo names them) that code built with these
# flags may use; tools/builds.py reads this line too, for the stages and
# benchmark runs that must run natively.
set(TARN_TARGET_CPU_FLAGS avx512f avx512bw avx512cd avx512dq avx512vl)

# No emulator fallback: qemu-user (7.2 in Debian) does not emulate AVX-512,
# so a CPU without these instructions cannot run this build's tests at all.
# Stop at configure time rather than die on the first instruction.
if(EXISTS /proc/cpuinfo)
  file(READ /proc/cpuinfo tarn_cpuinfo LIMIT 8192)
  set(tarn_missing "")
  foreach(flag IN LISTS TARN_TARGET_CPU_FLAGS)
    if(NOT tarn_cpuinfo MATCHES " ${flag}( |\n)")
      list(APPEND tarn_missing ${flag})
    endif()
  endforeach()
  if(tarn_missing)
    list(JOIN tarn_missing ", " tarn_missing)
    message(FATAL_ERROR "x86-64-v4 builds run only on a CPU with AVX-512; this one lacks "
                        "${tarn_missing}, and qemu-user does not emulate AVX-512")
  endif()
endif()
