# tarn_math_check needs the library (by its SONAME: libtarn_math.so, or the
# versioned name of a distribution build) and the C library, nothing else,
# so that the library and the program are all a device needs.
#   -DPROGRAM=file -DREADELF=readelf -DSONAME=libtarn_math.so[.VERSION]
include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../elf/needed_libraries.cmake)

step("${READELF} -d ${PROGRAM}" "${READELF}" -d "${PROGRAM}")
needed_libraries(needed "${last_output}")
foreach(name IN LISTS needed)
  if(NOT name STREQUAL SONAME AND NOT name MATCHES "^libc\\.so(\\.[0-9]+)?$")
    message(FATAL_ERROR "tarn_math_check needs ${name}; only ${SONAME} and libc are allowed")
  endif()
endforeach()
list(FIND needed "${SONAME}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "tarn_math_check does not load ${SONAME} dynamically (needed: ${needed})")
endif()
message(STATUS "needed: ${needed}")
