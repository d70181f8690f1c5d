# The host compiler for x86-64-v3 (AVX2, FMA, F16C): the ISA switch picks the
# AVX2 paths, and FMA is there for the compiler to contract into. On a CPU
# that has them this is not a cross build: the host's GoogleTest links as usual.
set(CMAKE_C_FLAGS_INIT "-march=x86-64-v3")
set(CMAKE_CXX_FLAGS_INIT "-march=x86-64-v3")

# The CPU flags (as /proc/cpuinfo names them) that code built with these
# flags may use; tools/builds.py reads this line too, for the stages and
# benchmark runs that must run natively.
set(TARN_TARGET_CPU_FLAGS avx2 fma f16c bmi2 movbe)

# A machine without these instructions runs the tests under qemu instead of
# dying on the first AVX2 instruction. Naming the system makes that a cross
# build, so the tests take the same emulated-target path as the ARM ones
# (GoogleTest built for the target, sampled rather than exhaustive runs).
if(EXISTS /proc/cpuinfo)
  file(READ /proc/cpuinfo tarn_cpuinfo LIMIT 8192)
  set(tarn_missing "")
  foreach(flag IN LISTS TARN_TARGET_CPU_FLAGS)
    if(NOT tarn_cpuinfo MATCHES " ${flag}( |\n)")
      list(APPEND tarn_missing ${flag})
    endif()
  endforeach()
  if(tarn_missing)
    find_program(TARN_QEMU_X86_64 qemu-x86_64)
    if(NOT TARN_QEMU_X86_64)
      message(FATAL_ERROR "this CPU lacks ${tarn_missing} and qemu-x86_64 is missing: install qemu-user")
    endif()
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARN_QEMU_X86_64} -cpu max)
  endif()
endif()
