# One rounding per operation, in source order: no contraction into fused
# multiply-add (GCC contracts by default wherever the target has FMA), no
# fast-math rewriting, and on 32-bit x86 SSE2 arithmetic instead of x87
# extended precision. These are properties of each target that computes
# floats (the library, the tests' references, the example, fuzzers and
# benchmarks), set on the target itself so that they hold whatever directory
# or parent project the target is built from.
function(tarn_exact_float target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
    # -fno-fast-math alone does not undo an explicit -ffinite-math-only and
    # the like; -fno-unsafe-math-optimizations resets the associative,
    # reciprocal and signed-zero rules.
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations -fno-finite-math-only)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$"
       OR (CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
    # 32-bit ARM NEON float arithmetic flushes subnormals, and Clang's loop
    # and SLP vectorisers turn scalar float code into it (GCC does not: it
    # vectorises float code for ARMv7 NEON only under
    # -funsafe-math-optimizations, which this build forbids, so GCC keeps
    # its vectoriser, which the integer code uses). The library's own float
    # operations cannot be merged into vectors whatever these say
    # (src/common/scalar_float.h); the flags are the second line, and they
    # also keep the tests' references and the tools exact. On the target
    # itself, so an NDK build or a parent project gets them unasked.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANG_AND_ID:CXX,Clang,AppleClang>:-fno-vectorize$<SEMICOLON>-fno-slp-vectorize>
        $<$<COMPILE_LANG_AND_ID:C,Clang,AppleClang>:-fno-vectorize$<SEMICOLON>-fno-slp-vectorize>)
    endif()
  endif()
endfunction()

# Flags that change float results. The target options above come after the
# global flags on each command line and would win, but a build asked to be
# fast-math should fail loudly, not quietly build something else. Checked
# for every language and every configuration's flags, and in the link flags:
# linking with -ffast-math or -Ofast adds crtfastmath.o, whose constructor
# turns on flush-to-zero for the whole process.
set(tarn_inexact_flags
  -ffast-math -Ofast -funsafe-math-optimizations -ffinite-math-only -fno-signed-zeros
  -fassociative-math -freciprocal-math -ffp-contract=fast -ffp-contract=fast-honor-pragmas
  -ffp-contract=on -ffp-model=fast
  -fno-honor-nans -fno-honor-infinities -fapprox-func -menable-unsafe-fp-math -mdaz-ftz)
set(tarn_flag_vars CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS)
foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE ITEMS Debug Release RelWithDebInfo MinSizeRel)
  string(TOUPPER "${config}" config)
  list(APPEND tarn_flag_vars CMAKE_C_FLAGS_${config} CMAKE_CXX_FLAGS_${config}
       CMAKE_SHARED_LINKER_FLAGS_${config} CMAKE_EXE_LINKER_FLAGS_${config})
endforeach()
list(REMOVE_DUPLICATES tarn_flag_vars)
foreach(var IN LISTS tarn_flag_vars)
  separate_arguments(tarn_words NATIVE_COMMAND "${${var}}")
  foreach(flag IN LISTS tarn_inexact_flags)
    if(flag IN_LIST tarn_words)
      message(FATAL_ERROR "${var} contains ${flag}, which changes float results; "
                          "tarn_math is bit-exact only without it")
    endif()
  endforeach()
endforeach()
unset(tarn_words)
unset(tarn_flag_vars)
unset(tarn_inexact_flags)
