# ARMv7-A Thumb-2 with VFPv3-D16 as armv7.cmake, but with floats passed in
# VFP registers (hard-float): Debian's armhf userland, whose C library uses
# the FPU. armeabi-v7a itself is softfp; this build exists so that the
# benchmark peers' cosine and sine run through a C library of the kind a
# device has, rather than Debian armel's soft-float one (bench/arm_mca.py).
set(TARN_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TARN_CROSS_QEMU qemu-arm)
if(NOT DEFINED TARN_CROSS_FPU)
  set(TARN_CROSS_FPU vfpv3-d16)
endif()
set(TARN_CROSS_FLAGS "-march=armv7-a -mfloat-abi=hard -mfpu=${TARN_CROSS_FPU} -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
