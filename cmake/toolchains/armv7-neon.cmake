# armeabi-v7a with NEON, as nearly every such device has and as the NDK
# builds by default: __ARM_NEON is defined, so the ISA switch picks the
# integer NEON paths. NEON float arithmetic flushes subnormals, which is why
# the product uses it only behind a test that no subnormal can arise.
set(TARN_CROSS_FPU neon)
include(${CMAKE_CURRENT_LIST_DIR}/armv7.cmake)
