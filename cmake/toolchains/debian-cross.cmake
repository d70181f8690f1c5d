# Shared part of the Debian cross toolchains. The including file sets
# TARN_CROSS_TRIPLE (the Debian multiarch triple), CMAKE_SYSTEM_PROCESSOR,
# TARN_CROSS_QEMU (the qemu-user binary) and, where the target needs them,
# TARN_CROSS_FLAGS. Debian's cross compilers carry their own include and
# library paths, so no CMAKE_SYSROOT: the target's root is only where the
# find_* commands look and where qemu finds the dynamic loader and libc.
set(CMAKE_SYSTEM_NAME Linux)

# TARN_CROSS_CLANG (a Clang driver's name, e.g. clang-19, from the *-clang
# presets) builds the same target with Clang instead of the triple's GCC:
# `clang --target=<triple>` finds Debian's cross GCC installation, so the C
# and C++ libraries are the same ones. lld links, as the NDK's Clang does.
# try_compile projects read this file again and need the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARN_CROSS_CLANG)
if(TARN_CROSS_CLANG)
  string(REGEX REPLACE "clang" "clang++" tarn_cross_clangxx "${TARN_CROSS_CLANG}")
  set(CMAKE_C_COMPILER ${TARN_CROSS_CLANG})
  set(CMAKE_CXX_COMPILER ${tarn_cross_clangxx})
  set(CMAKE_C_COMPILER_TARGET ${TARN_CROSS_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${TARN_CROSS_TRIPLE})
  set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
  set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
  set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)
else()
  set(CMAKE_C_COMPILER ${TARN_CROSS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${TARN_CROSS_TRIPLE}-g++)
endif()
# The ELF checks inspect the target's object, so they need its binutils,
# never the host's that a plain find might return first.
find_program(CMAKE_READELF ${TARN_CROSS_TRIPLE}-readelf)
find_program(CMAKE_NM ${TARN_CROSS_TRIPLE}-nm)
find_program(CMAKE_OBJDUMP ${TARN_CROSS_TRIPLE}-objdump)

set(CMAKE_C_FLAGS_INIT "${TARN_CROSS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TARN_CROSS_FLAGS}")

set(TARN_CROSS_ROOT /usr/${TARN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${TARN_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test executable (and gtest_discover_tests' listing run) goes through
# qemu-user, so plain ctest runs the same suite as on the host.
find_program(TARN_CROSS_QEMU_PATH ${TARN_CROSS_QEMU})
if(NOT TARN_CROSS_QEMU_PATH)
  message(FATAL_ERROR "${TARN_CROSS_QEMU} not found: install qemu-user to run ${TARN_CROSS_TRIPLE} tests")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARN_CROSS_QEMU_PATH} -L ${TARN_CROSS_ROOT})
