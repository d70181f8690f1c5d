# Runs the shell command sequences of README.md and docs/install.md as
# written, in order, in one shell, in a fresh copy of the source tree (no
# build folders), the way a newcomer would type them. Paths under /opt/ are
# moved under WORK_DIR/opt/. An HTML comment on the line before a block
# changes what happens to it:
#   <!-- readme.commands: skip, REASON -->             not run (NDK, device)
#   <!-- readme.commands: in the app's folder -->      run in a client folder
#                                                      holding app.c
#   <!-- readme.commands: the app's CMakeLists.txt --> a cmake block written
#                                                      to that folder
#   <!-- readme.commands: the second line runs in CI's second stage ... -->
#       every line but `cmake --workflow --preset test`, which would run this
#       very test inside itself (.ci/run runs it as written)
#   <!-- readme.commands: the packager's recipe; its ctest ... -->
#       every line, a `ctest` line narrowed to the tests a distribution
#       build changes (TARN_PACKAGER_TEST_LABELS): not this test inside
#       itself, and not the unit tests again, which link the library as a
#       target whatever its file is named
# Other sh blocks run at the top of the copy; other cmake blocks are
# fragments and are not run.
foreach(var SOURCE_DIR CONSUMER_DIR WORK_DIR BASH)
  if(NOT ${var})
    message(FATAL_ERROR "run_readme: ${var} is not set")
  endif()
endforeach()
# The labels of the tests that depend on the library's file name and the
# install layout; readme.commands, labelled `install` too, is left out.
set(TARN_PACKAGER_TEST_LABELS "^(elf|install|conformance|example|jni)$")
file(REMOVE_RECURSE "${WORK_DIR}")
set(clone "${WORK_DIR}/tarn_math")
set(app "${WORK_DIR}/app")
file(MAKE_DIRECTORY "${clone}" "${app}")

# A fresh tree: everything but build folders and git's own files.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build.*|\\.git)$")
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${clone}")
  endif()
endforeach()
configure_file("${CONSUMER_DIR}/consumer.c" "${app}/app.c" COPYONLY)

set(script "set -euo pipefail\nunset LD_LIBRARY_PATH PKG_CONFIG_PATH\nset -x\n")
set(ran 0)
set(skipped 0)
foreach(doc README.md docs/install.md)
  # One list element per line: backslashes and semicolons, which a CMake
  # list would read as escapes and separators, are swapped out and back.
  file(READ "${clone}/${doc}" text)
  string(REPLACE "\\" "<backslash>" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(marker "")
  set(in_block OFF)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT in_block)
      if(line MATCHES "^<!-- readme\\.commands: (.*) -->$")
        set(marker "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^```(sh|cmake)$")
        set(in_block ON)
        set(kind "${CMAKE_MATCH_1}")
        set(start ${number})
        set(block "")
      elseif(NOT line STREQUAL "")
        set(marker "")
      endif()
      continue()
    endif()
    if(NOT line STREQUAL "```")
      string(REPLACE "<semicolon>" ";" line "${line}")
      string(REPLACE "<backslash>" "\\" line "${line}")
      string(APPEND block "${line}\n")
      continue()
    endif()
    set(in_block OFF)
    set(where "${doc}:${start}")
    if(marker MATCHES "^skip")
      math(EXPR skipped "${skipped} + 1")
      message(STATUS "${where}: skipped (${marker})")
    elseif(kind STREQUAL "cmake")
      if(marker STREQUAL "the app's CMakeLists.txt")
        file(WRITE "${app}/CMakeLists.txt" "${block}")
        message(STATUS "${where}: the app's CMakeLists.txt")
      endif()
    else()
      set(dir "${clone}")
      if(marker STREQUAL "in the app's folder")
        set(dir "${app}")
      elseif(marker MATCHES "^the packager's recipe")
        string(REGEX REPLACE "(^|\n)(ctest [^\n]*)" "\\1\\2 -L '${TARN_PACKAGER_TEST_LABELS}' -E '^readme[.]commands$'" block "${block}")
      elseif(marker MATCHES "^the second line runs in CI's second stage")
        string(REGEX REPLACE "(^|\n)cmake --workflow --preset test[^\n]*" "\\1: not here: cmake --workflow --preset test" block "${block}")
      elseif(marker)
        message(FATAL_ERROR "${where}: unknown readme.commands marker '${marker}'")
      endif()
      string(REPLACE "/opt/" "${WORK_DIR}/opt/" block "${block}")
      string(APPEND script "\n: '--- ${where}'\ncd '${dir}'\n${block}")
      math(EXPR ran "${ran} + 1")
    endif()
    set(marker "")
  endforeach()
  if(in_block)
    message(FATAL_ERROR "${doc}: a code block opened at line ${start} is never closed")
  endif()
endforeach()
if(ran EQUAL 0)
  message(FATAL_ERROR "found no command block to run in README.md or docs/install.md")
endif()

file(WRITE "${WORK_DIR}/commands.sh" "${script}")
execute_process(COMMAND "${BASH}" "${WORK_DIR}/commands.sh" WORKING_DIRECTORY "${clone}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(WRITE "${WORK_DIR}/commands.log" "${out}\n--- stderr (with the commands as run) ---\n${err}")
if(NOT rc EQUAL 0)
  string(LENGTH "${err}" length)
  if(length GREATER 6000)
    math(EXPR from "${length} - 6000")
    string(SUBSTRING "${err}" ${from} -1 err)
  endif()
  message(FATAL_ERROR "the documented commands failed (exit ${rc}); the script is "
                      "${WORK_DIR}/commands.sh, its whole output ${WORK_DIR}/commands.log:\n${err}")
endif()
message(STATUS "ran ${ran} command blocks of README.md and docs/install.md as written, skipped ${skipped}")
