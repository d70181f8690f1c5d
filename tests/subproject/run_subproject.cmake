# Configures, builds and runs the parent project in tests/subproject, then
# checks that tarn_math kept out of the parent's cache, CTest and install.
# Then the parent again with PARENT_INSTALLS_APP: its install holds the app
# and the library alone, and the app starts from the install tree, moved,
# with the build folder out of the way and without LD_LIBRARY_PATH.
cmake_minimum_required(VERSION 3.25)  # IN_LIST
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

set(build "${WORK_DIR}/build-installing")
set(prefix "${WORK_DIR}/app-prefix")
step("configure the installing parent" ${CMAKE_COMMAND} -S "${PARENT_DIR}" -B "${build}"
     -DTARN_SOURCE_DIR=${SOURCE_DIR} -DPARENT_INSTALLS_APP=ON -DCMAKE_BUILD_TYPE=Release
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
step("build the installing parent" ${CMAKE_COMMAND} --build "${build}")
step("install the parent's app" ${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
foreach(f IN LISTS installed)
  if(NOT f MATCHES "^(bin/parent_app|lib/libtarn_math\\.so(\\.[0-9.]+)?)$")
    message(FATAL_ERROR "the parent's install holds ${f}; only the app and the library belong there")
  endif()
endforeach()
if(NOT "bin/parent_app" IN_LIST installed OR NOT "lib/libtarn_math.so" IN_LIST installed)
  message(FATAL_ERROR "the parent's install lacks the app or the library: ${installed}")
endif()
file(RENAME "${prefix}" "${prefix}-moved")
file(RENAME "${build}" "${build}-hidden")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${prefix}-moved/bin/parent_app"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(RENAME "${build}-hidden" "${build}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "^ok")
  message(FATAL_ERROR "the installed parent_app, moved (exit ${rc}):\n${out}\n${err}")
endif()
message(STATUS "subproject: built, ran, and kept out of the parent's cache, CTest and install; "
               "installed with install(TARGETS app tarn_math), the app starts: ${installed}")
