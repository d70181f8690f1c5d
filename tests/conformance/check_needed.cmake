# tarn_math_check needs the library and the C library, nothing else, so that
# the library and the program are all a device needs.
#   -DPROGRAM=file -DREADELF=readelf
include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../elf/needed_libraries.cmake)

step("${READELF} -d ${PROGRAM}" "${READELF}" -d "${PROGRAM}")
needed_libraries(needed "${last_output}")
foreach(name IN LISTS needed)
  if(NOT name MATCHES "^(libtarn_math\\.so|libc\\.so(\\.[0-9]+)?)$")
    message(FATAL_ERROR "tarn_math_check needs ${name}; only libtarn_math.so and libc are allowed")
  endif()
endforeach()
list(FIND needed libtarn_math.so found)
if(found EQUAL -1)
  message(FATAL_ERROR "tarn_math_check does not load libtarn_math.so dynamically (needed: ${needed})")
endif()
message(STATUS "needed: ${needed}")
