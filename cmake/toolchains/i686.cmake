# Android's x86 ABI: i686 with SSE up to SSSE3 and float arithmetic in SSE
# registers, the flags the NDK compiles x86 code with. x87 is left to the
# calling convention, which returns float and double results in st(0);
# the elf.no_x87 test holds the library to that.
set(TARN_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARN_CROSS_QEMU qemu-i386)
set(TARN_CROSS_FLAGS "-march=i686 -mssse3 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
