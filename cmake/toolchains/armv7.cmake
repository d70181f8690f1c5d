# armeabi-v7a's instruction set, calling convention and FPU: ARMv7-A Thumb-2,
# VFPv3 with 16 double registers, floats passed in core registers (softfp,
# which is also what Debian's armel userland under qemu expects).
# armv7-hard.cmake sets the triple and float ABI of Debian's armhf instead.
if(NOT DEFINED TARN_CROSS_TRIPLE)
  set(TARN_CROSS_TRIPLE arm-linux-gnueabi)
endif()
if(NOT DEFINED TARN_CROSS_FLOAT_ABI)
  set(TARN_CROSS_FLOAT_ABI softfp)
endif()
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TARN_CROSS_QEMU qemu-arm)
if(NOT DEFINED TARN_CROSS_FPU)
  set(TARN_CROSS_FPU vfpv3-d16)
endif()
set(TARN_CROSS_FLAGS
    "-march=armv7-a -mfloat-abi=${TARN_CROSS_FLOAT_ABI} -mfpu=${TARN_CROSS_FPU} -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
