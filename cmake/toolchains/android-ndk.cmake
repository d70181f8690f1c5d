# Android through the NDK's own toolchain file, found from $ANDROID_NDK.
# The android-* presets name this file rather than
# $env{ANDROID_NDK}/build/cmake/android.toolchain.cmake, which without the
# variable becomes /build/cmake/android.toolchain.cmake and an error that
# does not say what is missing. ANDROID_ABI and ANDROID_PLATFORM come from
# the preset (or -D), as the NDK's file expects.
if("$ENV{ANDROID_NDK}" STREQUAL "")
  message(FATAL_ERROR
    "ANDROID_NDK is not set: the android-* presets build with the NDK's toolchain file. "
    "Set ANDROID_NDK to the NDK's root directory (the one holding "
    "build/cmake/android.toolchain.cmake), for example\n"
    "  export ANDROID_NDK=$HOME/Android/Sdk/ndk/<version>\n"
    "and configure again.")
endif()
set(TARN_NDK_TOOLCHAIN_FILE "$ENV{ANDROID_NDK}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${TARN_NDK_TOOLCHAIN_FILE}")
  message(FATAL_ERROR
    "ANDROID_NDK is '$ENV{ANDROID_NDK}', which has no build/cmake/android.toolchain.cmake: "
    "set it to the NDK's root directory.")
endif()
include("${TARN_NDK_TOOLCHAIN_FILE}")
