# Installs the build into a scratch prefix other than the configured one and
# runs the installed tarn_math_check without arguments: it must find the
# installed vectors from its own location, and the installed library through
# its run path, and pass.
#   -DBUILD_DIR=dir -DWORK_DIR=dir -DCONFIG=config -DBINDIR=bin [-DEMULATOR=a|b|c]
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(prefix "${WORK_DIR}/moved prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${emulator} "${prefix}/${BINDIR}/tarn_math_check"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# It names the installed library it loaded and the installed vectors.
if(NOT rc EQUAL 0 OR NOT out MATCHES
   "^tarn_math_check: library [^\n]*/moved prefix/[^\n]*/libtarn_math\\.so[^\n]*\ntarn_math_check: vectors [^\n]*/moved prefix/[^\n]*vectors\\.txt\n.* vectors exact\n$")
  message(FATAL_ERROR "installed check (exit ${rc}):\n${out}\n${err}")
endif()
message(STATUS "${out}")
