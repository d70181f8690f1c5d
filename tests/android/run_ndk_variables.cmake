# The Android presets' wrapper (cmake/toolchains/android-ndk.cmake) with
# stand-in NDKs whose toolchain file only says which one was reached: each
# of ANDROID_NDK, ANDROID_NDK_ROOT and ANDROID_NDK_HOME is honoured, in that
# order; none set, or one naming a folder without the NDK's file, stops with
# a message that says so.
foreach(var SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "run_ndk_variables: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/project/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(ndk_probe NONE)\n")
set(variables ANDROID_NDK ANDROID_NDK_ROOT ANDROID_NDK_HOME)
foreach(var IN LISTS variables)
  file(WRITE "${WORK_DIR}/ndk-${var}/build/cmake/android.toolchain.cmake"
       "message(FATAL_ERROR \"stand-in NDK ${var} reached\")\n")
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}/not-an-ndk")

# configure_with(case expected-regex VAR=value...): the variables not given
# are unset; configuring must fail (every stand-in stops it) with the text.
set(case_number 0)
function(configure_with case expect)
  math(EXPR n "${case_number} + 1")
  set(case_number ${n} PARENT_SCOPE)
  set(env "")
  foreach(var IN LISTS variables)
    list(APPEND env --unset=${var})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${ARGN}
      ${CMAKE_COMMAND} -S "${WORK_DIR}/project" -B "${WORK_DIR}/build-${n}"
      -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/android-ndk.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  if(rc EQUAL 0 OR NOT text MATCHES "${expect}")
    message(FATAL_ERROR "${case}: expected a failure matching '${expect}', got (exit ${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${case}: ok")
endfunction()

configure_with("no NDK variable" "none of ANDROID_NDK, ANDROID_NDK_ROOT or ANDROID_NDK_HOME is set")
foreach(var IN LISTS variables)
  configure_with("${var} alone" "stand-in NDK ${var} reached" ${var}=${WORK_DIR}/ndk-${var})
endforeach()
configure_with("all three" "stand-in NDK ANDROID_NDK reached"
               ANDROID_NDK=${WORK_DIR}/ndk-ANDROID_NDK ANDROID_NDK_ROOT=${WORK_DIR}/ndk-ANDROID_NDK_ROOT
               ANDROID_NDK_HOME=${WORK_DIR}/ndk-ANDROID_NDK_HOME)
configure_with("ROOT before HOME" "stand-in NDK ANDROID_NDK_ROOT reached"
               ANDROID_NDK_ROOT=${WORK_DIR}/ndk-ANDROID_NDK_ROOT ANDROID_NDK_HOME=${WORK_DIR}/ndk-ANDROID_NDK_HOME)
configure_with("a folder without the NDK's file" "ANDROID_NDK_HOME is '[^']*not-an-ndk', which has no build/cmake/android\\.toolchain\\.cmake"
               ANDROID_NDK_HOME=${WORK_DIR}/not-an-ndk)
