# Installs the build into a scratch prefix, then configures, builds and runs
# the consumer against it twice, via find_package and via pkg-config, and
# once more the way the README says: cc with pkg-config's flags and an rpath,
# run without LD_LIBRARY_PATH. Then installs the consumer as an application
# that ships the library (in its lib/, and beside its executable), and checks
# the .pc file of a /usr layout. -DSONAME is the built library's SONAME.
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")

if(NOT EXISTS "${prefix}/share/doc/tarn_math/LICENSE")
  message(FATAL_ERROR "install placed no share/doc/tarn_math/LICENSE under ${prefix}")
endif()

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

# The .pc file names the prefix plainly.
function(check_pc_text pc_file want_prefix)
  file(READ "${pc_file}" text)
  if(NOT text MATCHES "(^|\n)prefix=${want_prefix}\n" OR text MATCHES "//|/\\.\\./|pcfiledir")
    message(FATAL_ERROR "${pc_file} should name prefix ${want_prefix} in plain form:\n${text}")
  endif()
endfunction()
check_pc_text("${pc_file}" "${prefix}")

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(pc_env "PKG_CONFIG_PATH=${pc_dir}")
step("pkg-config flags" ${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --cflags --libs tarn_math)
separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
step("pkg-config libdir" ${CMAKE_COMMAND} -E env ${pc_env} ${PKG_CONFIG} --variable=libdir tarn_math)
string(STRIP "${last_output}" pc_libdir)
if(NOT pc_libdir STREQUAL lib_dir)
  message(FATAL_ERROR "pkg-config says libdir is ${pc_libdir}, the library is in ${lib_dir}")
endif()
set(readme_app "${WORK_DIR}/readme-app")
step("cc with pkg-config flags" ${C_COMPILER} "${CONSUMER_DIR}/consumer.c" -o "${readme_app}"
     ${pc_flags} "-Wl,-rpath,${pc_libdir}")
step("run the cc-built consumer without LD_LIBRARY_PATH"
     ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${readme_app}")
if(NOT last_output MATCHES "^ok")
  message(FATAL_ERROR "cc-built consumer printed: ${last_output}")
endif()

# An application that installs itself with the library in its lib/ or beside
# its executable: the app's install, moved elsewhere, runs without
# LD_LIBRARY_PATH and with the tarn prefix out of the way, so the copy it
# ships is the one it loads.
foreach(layout lib bin)
  set(build "${WORK_DIR}/build-app-${layout}")
  set(app_prefix "${WORK_DIR}/app-${layout}")
  set(moved "${WORK_DIR}/moved-app-${layout}")
  step("configure app (${layout})" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}"
       -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
       -DTARN_CONSUME_WITH=config -DTARN_APP_SHIPS=${layout} -DCMAKE_PREFIX_PATH=${prefix})
  step("build app (${layout})" ${CMAKE_COMMAND} --build "${build}")
  step("install app (${layout})" ${CMAKE_COMMAND} --install "${build}" --prefix "${app_prefix}")
  file(RENAME "${app_prefix}" "${moved}")
  # The name the app loads: the library's SONAME (libtarn_math.so, or a
  # distribution build's versioned name).
  if(NOT EXISTS "${moved}/${layout}/${SONAME}")
    message(FATAL_ERROR "the app's install (${layout}) holds no ${layout}/${SONAME}")
  endif()
  file(RENAME "${prefix}" "${prefix}-hidden")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${moved}/bin/consumer"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(RENAME "${prefix}-hidden" "${prefix}")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^ok")
    message(FATAL_ERROR "the installed app (${layout}), moved, without LD_LIBRARY_PATH "
                        "(exit ${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "app shipping the library in ${layout}/: ${out}")
endforeach()

# A /usr layout (GNUInstallDirs picks the multiarch libdir there), staged
# with DESTDIR: the file must say prefix=/usr, not a path through pkgconfig/.
set(usr_build "${WORK_DIR}/build-usr")
step("configure for /usr" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${usr_build}"
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
     -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
     -DBUILD_TESTING=OFF -DTARN_BUILD_EXAMPLES=OFF)
step("build for /usr" ${CMAKE_COMMAND} --build "${usr_build}")
step("stage /usr" ${CMAKE_COMMAND} -E env "DESTDIR=${WORK_DIR}/root" ${CMAKE_COMMAND} --install "${usr_build}")
file(GLOB_RECURSE usr_pc "${WORK_DIR}/root/usr/*/tarn_math.pc")
if(NOT usr_pc)
  message(FATAL_ERROR "the /usr install placed no tarn_math.pc")
endif()
check_pc_text("${usr_pc}" "/usr")
message(STATUS "pkg-config files: plain prefixes; cc with the README's flags runs")
