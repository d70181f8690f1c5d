# Runs an exhaustive walk (PROGRAM) unless this CI run has already walked
# the same compiled form of it to the end and passed.
#
# The same form: the walk program's own object code (OBJECTS, its compiled
# sources) is byte for byte what an earlier passing walk ran, and so is
# LIBRARY's if the program calls into it (it imports a tarn_ symbol; nm says
# which). Everything else the walk executes is the machine's: the C library
# it compares with and GoogleTest, the same files for every host build of a
# run. Two builds that differ only in a definition the walk's code never
# reads (TARN_ISA for the cosine and sine walk) compile to identical objects;
# any difference of compiler, target, flags or kernel path that reaches the
# walk's code shows in its bytes, and the walk runs again.
#
# TARN_WALK_LEDGER (environment) names the directory where passed walks are
# recorded, one file per test and fingerprint; .ci/run sets it for one run.
# Unset, or for a strided walk (TARN_EXHAUSTIVE_STRIDE), the walk always
# runs. A walk not repeated prints "walk not repeated" (the test's skip
# expression) with the build that ran it.
foreach(var NAME PROGRAM OBJECTS LIBRARY NM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "walk_once.cmake needs -D${var}=...")
  endif()
endforeach()

set(ledger "$ENV{TARN_WALK_LEDGER}")
set(stride "$ENV{TARN_EXHAUSTIVE_STRIDE}")
set(fingerprint "")
if(ledger AND (stride STREQUAL "" OR stride STREQUAL "1"))
  string(REPLACE "|" ";" objects "${OBJECTS}")
  set(parts "")
  foreach(object IN LISTS objects)
    file(SHA256 "${object}" hash)
    string(APPEND parts "${hash}\n")
  endforeach()
  execute_process(COMMAND ${NM} -D --undefined-only "${PROGRAM}"
                  OUTPUT_VARIABLE imports RESULT_VARIABLE nm_status)
  if(NOT nm_status EQUAL 0)
    message(FATAL_ERROR "${NM} -D --undefined-only ${PROGRAM} failed (${nm_status})")
  endif()
  if(imports MATCHES "[ \t]tarn_")
    file(SHA256 "${LIBRARY}" hash)
    string(APPEND parts "library ${hash}\n")
  endif()
  string(SHA256 fingerprint "${parts}")
  set(entry "${ledger}/${NAME}-${fingerprint}")
  get_filename_component(build_dir "${LIBRARY}" DIRECTORY)
  get_filename_component(build_dir "${build_dir}" DIRECTORY)
  if(EXISTS "${entry}")
    file(READ "${entry}" walked_in)
    message("walk not repeated: its object code (fingerprint ${fingerprint}) is what the "
            "passing walk of ${walked_in} ran")
    # For the run's summary, which ctest's output of a skipped test is not.
    file(APPEND "${ledger}/not-repeated.txt"
         "${NAME} in ${build_dir}: walked in ${walked_in}, fingerprint ${fingerprint}\n")
    return()
  endif()
endif()

execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NAME} failed (${status})")
endif()
if(fingerprint)
  file(MAKE_DIRECTORY "${ledger}")
  file(WRITE "${entry}" "${build_dir}")
endif()
