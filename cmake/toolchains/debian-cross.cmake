# Shared part of the Debian cross toolchains. The including file sets
# TARN_CROSS_TRIPLE (the Debian multiarch triple), CMAKE_SYSTEM_PROCESSOR,
# TARN_CROSS_QEMU (the qemu-user binary) and, where the target needs them,
# TARN_CROSS_FLAGS. Debian's cross compilers carry their own include and
# library paths, so no CMAKE_SYSROOT: the target's root is only where the
# find_* commands look and where qemu finds the dynamic loader and libc.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TARN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARN_CROSS_TRIPLE}-g++)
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
