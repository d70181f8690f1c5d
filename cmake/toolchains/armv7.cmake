# armeabi-v7a's instruction set, calling convention and FPU: ARMv7-A Thumb-2,
# VFPv3 with 16 double registers, floats passed in core registers (softfp,
# which is also what Debian's armel userland under qemu expects).
set(TARN_CROSS_TRIPLE arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TARN_CROSS_QEMU qemu-arm)
if(NOT DEFINED TARN_CROSS_FPU)
  set(TARN_CROSS_FPU vfpv3-d16)
endif()
set(TARN_CROSS_FLAGS "-march=armv7-a -mfloat-abi=softfp -mfpu=${TARN_CROSS_FPU} -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
