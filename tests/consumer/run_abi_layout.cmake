# The per-ABI install layout that Android builds use (TARN_INSTALL_ABI,
# which defaults to the NDK's ANDROID_ABI), on the host: configures and
# builds the library with a stand-in ABI name, installs it, checks where
# the files land and that the installed tarn_math_check still finds its
# library and vectors from bin/<abi>/, then builds and runs the consumer
# against that prefix as an Android app's CMakeLists.txt would link it (an
# IMPORTED library at lib/${ANDROID_ABI}/) and through the per-ABI CMake
# package.
foreach(var SOURCE_DIR CONSUMER_DIR WORK_DIR C_COMPILER CXX_COMPILER ABI)
  if(NOT ${var})
    message(FATAL_ERROR "run_abi_layout: ${var} is not set")
  endif()
endforeach()
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

step("configure the library" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
     -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
     -DBUILD_TESTING=OFF -DTARN_BUILD_EXAMPLES=OFF -DTARN_INSTALL_ABI=${ABI})
step("build the library" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
step("install" ${CMAKE_COMMAND} --install "${WORK_DIR}/build" --prefix "${prefix}")

set(lib_dir "${prefix}/lib/${ABI}")
set(check "${prefix}/bin/${ABI}/tarn_math_check")
foreach(file "${lib_dir}/libtarn_math.so" "${prefix}/include/tarn_math.h" "${check}"
             "${lib_dir}/cmake/tarn_math/tarn_math-config.cmake" "${lib_dir}/pkgconfig/tarn_math.pc")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the install with TARN_INSTALL_ABI=${ABI} placed no ${file}")
  endif()
endforeach()
file(GLOB stray "${prefix}/lib/*.so*" "${prefix}/bin/*")
list(REMOVE_ITEM stray "${prefix}/bin/${ABI}")
if(stray)
  message(FATAL_ERROR "installed outside lib/${ABI}/ and bin/${ABI}/: ${stray}")
endif()
step("run the installed check" "${check}")
if(NOT last_output MATCHES "vectors exact")
  message(FATAL_ERROR "the installed tarn_math_check printed: ${last_output}")
endif()

foreach(mode imported config)
  set(build "${WORK_DIR}/consumer-${mode}")
  step("configure consumer (${mode})" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}"
       -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release -DTARN_CONSUME_WITH=${mode}
       -DTARN_PREFIX=${prefix} -DANDROID_ABI=${ABI} -Dtarn_math_DIR=${lib_dir}/cmake/tarn_math)
  step("build consumer (${mode})" ${CMAKE_COMMAND} --build "${build}")
  step("run consumer (${mode})" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${lib_dir}" "${build}/consumer")
  if(NOT last_output MATCHES "^ok")
    message(FATAL_ERROR "consumer (${mode}) printed: ${last_output}")
  endif()
  message(STATUS "consumer via ${mode} from lib/${ABI}/: ${last_output}")
endforeach()
