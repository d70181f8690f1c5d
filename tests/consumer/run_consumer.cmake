# Installs the build into a scratch prefix, then configures, builds and runs
# the consumer against it twice: via find_package and via pkg-config.
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")

file(GLOB_RECURSE pc_files "${prefix}/*/tarn_math.pc")
if(NOT pc_files)
  message(FATAL_ERROR "install placed no tarn_math.pc under ${prefix}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)

foreach(mode config pkg-config)
  set(build "${WORK_DIR}/build-${mode}")
  step("configure consumer (${mode})" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}"
       -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
       -DTARN_CONSUME_WITH=${mode} -DCMAKE_PREFIX_PATH=${prefix}
       -DCMAKE_INSTALL_RPATH=${lib_dir} -DCMAKE_BUILD_RPATH=${lib_dir})
  step("build consumer (${mode})" ${CMAKE_COMMAND} --build "${build}")
  step("run consumer (${mode})" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${lib_dir}" "${build}/consumer")
  if(NOT last_output MATCHES "^ok")
    message(FATAL_ERROR "consumer (${mode}) printed: ${last_output}")
  endif()
  message(STATUS "consumer via ${mode}: ${last_output}")
endforeach()
