# GoogleTest for the target the tests run on. A cross build cannot link the
# host's libgtest, so it compiles Debian's GoogleTest sources (package
# googletest) with the target's compiler and flags; a host build uses the
# installed package. Either way the tests see GTest::gtest and
# GTest::gtest_main.
set(TARN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources built for cross targets")

if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${TARN_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR
      "cross build needs GoogleTest sources at ${TARN_GOOGLETEST_SOURCE_DIR} "
      "(apt-get install googletest) or -DTARN_GOOGLETEST_SOURCE_DIR=...")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARN_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
