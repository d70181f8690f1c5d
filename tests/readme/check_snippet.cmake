# Compiles every C block of README.md as C99, strictly (-Wall -Wextra
# -Wpedantic -Werror), against the public header, and links each into a
# shared object with the built library and --no-undefined, so that every name
# it calls exists with the types it uses. A block is a fragment of a client,
# not a program, so nothing runs.
#   -DSOURCE_DIR=dir -DWORK_DIR=dir -DC_COMPILER=cc -DLIBRARY=libtarn_math.so
foreach(var SOURCE_DIR WORK_DIR C_COMPILER LIBRARY)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_snippet: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

file(STRINGS "${SOURCE_DIR}/README.md" lines)
set(in_block OFF)
set(blocks 0)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(NOT in_block)
    if(line STREQUAL "```c")
      set(in_block ON)
      set(start ${number})
      set(code "")
    endif()
  elseif(line STREQUAL "```")
    set(in_block OFF)
    math(EXPR blocks "${blocks} + 1")
    set(file "${WORK_DIR}/readme_${start}.c")
    file(WRITE "${file}" "${code}")
    step("README.md:${start}: compile and link the C block" ${C_COMPILER} -std=c99 -Wall -Wextra
         -Wpedantic -Werror -fPIC -shared -I${SOURCE_DIR}/include "${file}" "${LIBRARY}"
         -Wl,--no-undefined -o "${WORK_DIR}/readme_${start}.so")
    message(STATUS "README.md:${start}: the C block compiles and links")
  else()
    string(APPEND code "${line}\n")
  endif()
endforeach()
if(blocks EQUAL 0)
  message(FATAL_ERROR "README.md holds no C block to compile")
endif()
