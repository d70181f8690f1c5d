# Android through the NDK's own toolchain file, found from the first of
# ANDROID_NDK, ANDROID_NDK_ROOT and ANDROID_NDK_HOME that is set: the names
# the NDK's documentation, the SDK tools and CI images use. The android-*
# presets name this file rather than
# $env{ANDROID_NDK}/build/cmake/android.toolchain.cmake, which without the
# variable becomes /build/cmake/android.toolchain.cmake and an error that
# does not say what is missing. ANDROID_ABI and ANDROID_PLATFORM come from
# the preset (or -D), as the NDK's file expects.
set(tarn_ndk_variables ANDROID_NDK ANDROID_NDK_ROOT ANDROID_NDK_HOME)
set(tarn_ndk_variable "")
foreach(var IN LISTS tarn_ndk_variables)
  if(NOT "$ENV{${var}}" STREQUAL "")
    set(tarn_ndk_variable ${var})
    break()
  endif()
endforeach()
if(NOT tarn_ndk_variable)
  message(FATAL_ERROR
    "No Android NDK: none of ANDROID_NDK, ANDROID_NDK_ROOT or ANDROID_NDK_HOME is set, and "
    "the android-* presets build with the NDK's toolchain file. Set one of them to the NDK's "
    "root directory (the one holding build/cmake/android.toolchain.cmake), for example\n"
    "  export ANDROID_NDK_ROOT=$HOME/Android/Sdk/ndk/<version>\n"
    "and configure again.")
endif()
set(TARN_NDK_TOOLCHAIN_FILE "$ENV{${tarn_ndk_variable}}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${TARN_NDK_TOOLCHAIN_FILE}")
  message(FATAL_ERROR
    "${tarn_ndk_variable} is '$ENV{${tarn_ndk_variable}}', which has no "
    "build/cmake/android.toolchain.cmake: set it to the NDK's root directory.")
endif()
include("${TARN_NDK_TOOLCHAIN_FILE}")
