# armeabi-v7a with NEON, as nearly every such device has: __ARM_NEON is
# defined, so the ISA switch picks the integer NEON paths. NEON float
# arithmetic flushes subnormals, which is why float kernels stay scalar here.
set(TARN_CROSS_FPU neon)
include(${CMAKE_CURRENT_LIST_DIR}/armv7.cmake)
