# The build for Linux distributions (TARN_VERSIONED_SONAME=ON), on the host:
# configures and builds the library alone, holds the object to the same ELF
# checks as the default build with SONAME libtarn_math.so.<interface version>
# (0.2 while the major version is 0), checks the symlinks libtarn_math.so ->
# .so.<interface version> -> .so.<version> in the build and
# in the install, then builds the consumer against the install and checks it
# records the versioned name and runs.
foreach(var SOURCE_DIR CONSUMER_DIR WORK_DIR C_COMPILER CXX_COMPILER READELF NM VERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "run_versioned_soname: ${var} is not set")
  endif()
endforeach()
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

step("configure the library" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
     -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
     -DBUILD_TESTING=OFF -DTARN_BUILD_EXAMPLES=OFF -DTARN_VERSIONED_SONAME=ON)
step("build the library" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")

# The policy, from the version alone: while the major version is 0 every
# minor version may break the interface (CHANGELOG.md), so the SONAME names
# MAJOR.MINOR; from 1.0 on, MAJOR.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\." parts "${VERSION}")
if(CMAKE_MATCH_1 EQUAL 0)
  set(soname "libtarn_math.so.0.${CMAKE_MATCH_2}")
else()
  set(soname "libtarn_math.so.${CMAKE_MATCH_1}")
endif()
set(real "libtarn_math.so.${VERSION}")
# libtarn_math.so and the SONAME are links, the versioned file the object.
function(check_links dir)
  foreach(pair "libtarn_math.so:${soname}" "${soname}:${real}")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK "${dir}/${link}")
      message(FATAL_ERROR "${dir}/${link} is not a symlink")
    endif()
    file(READ_SYMLINK "${dir}/${link}" points_to)
    if(NOT points_to STREQUAL target)
      message(FATAL_ERROR "${dir}/${link} points to ${points_to}, not ${target}")
    endif()
  endforeach()
  if(NOT EXISTS "${dir}/${real}" OR IS_SYMLINK "${dir}/${real}")
    message(FATAL_ERROR "${dir}/${real} is not the library file")
  endif()
endfunction()
check_links("${WORK_DIR}/build/src")

step("ELF checks with SONAME ${soname}" ${CMAKE_COMMAND} -DLIBRARY=${WORK_DIR}/build/src/${real}
     -DSONAME=${soname} -DREADELF=${READELF} -DNM=${NM}
     -P ${CMAKE_CURRENT_LIST_DIR}/../elf/check_interface.cmake)

step("install" ${CMAKE_COMMAND} --install "${WORK_DIR}/build" --prefix "${prefix}")
file(GLOB_RECURSE installed_real "${prefix}/*/${real}")
if(NOT installed_real)
  message(FATAL_ERROR "the install placed no ${real} under ${prefix}")
endif()
get_filename_component(lib_dir "${installed_real}" DIRECTORY)
check_links("${lib_dir}")

set(build "${WORK_DIR}/consumer")
step("configure consumer" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}"
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
     -DTARN_CONSUME_WITH=config -DCMAKE_PREFIX_PATH=${prefix})
step("build consumer" ${CMAKE_COMMAND} --build "${build}")
step("read the consumer's needed libraries" ${READELF} -dW "${build}/consumer")
string(REPLACE "." "\\." soname_regex "${soname}")
if(NOT last_output MATCHES "\\(NEEDED\\)[^\n]*\\[${soname_regex}\\]")
  message(FATAL_ERROR "the consumer does not record ${soname}:\n${last_output}")
endif()
step("run consumer" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${lib_dir}" "${build}/consumer")
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "consumer printed: ${last_output}")
endif()
message(STATUS "versioned SONAME ${soname}: ELF checks pass, links in place, consumer runs")
