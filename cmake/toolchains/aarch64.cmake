# 64-bit ARM. Every AArch64 core has FMA, and GCC contracts a*b+c into it by
# default: this is the target where a lost -ffp-contract=off shows first.
set(TARN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
