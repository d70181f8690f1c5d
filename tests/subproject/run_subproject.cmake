# Configures, builds and runs the parent project in tests/subproject, then
# checks that tarn_math kept out of the parent's cache, CTest and install.
file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")

include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

# No build type given: a parent without one must stay without one.
step("configure parent" ${CMAKE_COMMAND} -S "${PARENT_DIR}" -B "${build}"
     -DTARN_SOURCE_DIR=${SOURCE_DIR}
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
step("build parent" ${CMAKE_COMMAND} --build "${build}")
step("run the parent's program" "${build}/parent_app")
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "parent_app printed: ${last_output}")
endif()

file(STRINGS "${build}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]+=$")
  message(FATAL_ERROR "the subproject set the parent's build type: ${build_type}")
endif()

step("list the parent's tests" ${CMAKE_CTEST_COMMAND} --test-dir "${build}" -N)
if(NOT last_output MATCHES "Total Tests: 1\n" OR NOT last_output MATCHES "parent\\.app")
  message(FATAL_ERROR "the parent's CTest holds more than its own test:\n${last_output}")
endif()

step("install the parent" ${CMAKE_COMMAND} --install "${build}" --prefix "${WORK_DIR}/prefix")
file(GLOB_RECURSE installed "${WORK_DIR}/prefix/*")
if(installed)
  message(FATAL_ERROR "installing the parent installed tarn_math files: ${installed}")
endif()
message(STATUS "subproject: built, ran, and kept out of the parent's cache, CTest and install")
