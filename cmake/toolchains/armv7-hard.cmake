# ARMv7-A Thumb-2 with VFPv3-D16 as armv7.cmake, but with floats passed in
# VFP registers (hard-float): Debian's armhf userland, whose C library uses
# the FPU. armeabi-v7a itself is softfp; this build exists so that the
# benchmark peers' cosine and sine run through a C library of the kind a
# device has, rather than Debian armel's soft-float one (bench/arm_mca.py).
set(TARN_CROSS_TRIPLE arm-linux-gnueabihf)
set(TARN_CROSS_FLOAT_ABI hard)
include(${CMAKE_CURRENT_LIST_DIR}/armv7.cmake)
