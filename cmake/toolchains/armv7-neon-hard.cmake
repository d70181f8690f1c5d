# armv7-hard.cmake with NEON, as armv7-neon.cmake is to armv7.cmake.
set(TARN_CROSS_FPU neon)
include(${CMAKE_CURRENT_LIST_DIR}/armv7-hard.cmake)
