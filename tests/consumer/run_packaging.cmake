# A distribution's packaging build, on the host: the versioned library name,
# prefix /usr and an absolute library directory (/usr/lib/tarnlibs), built
# in two build folders of different paths and staged with DESTDIR, once
# whole and once per install component. Then:
#   - both build folders stage byte-identical files (and identical links);
#   - the components split the whole install, each file in exactly one, and
#     each holds what its package should (runtime: the library and its
#     SONAME link, the licence; development: header, link-time name, CMake
#     package, .pc; check: the program and its vectors);
#   - the runtime and check components alone, unpacked together, run the
#     check, which finds its library through a run path worked out from the
#     real directories ($ORIGIN/../lib/tarnlibs);
#   - the .pc file names the absolute library directory as it is.
cmake_minimum_required(VERSION 3.25)  # IN_LIST
foreach(var SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER READELF VERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "run_packaging: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/../script_step.cmake)

set(libdir usr/lib/tarnlibs)
set(components runtime development check)
# What each component may hold, relative to the staging root.
set(runtime_files "^${libdir}/libtarn_math\\.so\\.[0-9.]+$|^usr/share/doc/tarn_math/LICENSE$")
set(development_files
    "^usr/include/tarn_math\\.h$|^${libdir}/libtarn_math\\.so$|^${libdir}/cmake/tarn_math/[^/]+\\.cmake$|^${libdir}/pkgconfig/tarn_math\\.pc$")
set(check_files "^usr/bin/tarn_math_check$|^usr/share/tarn_math/vectors\\.txt$")

# Relative paths of every file and link under a root, sorted.
function(staged_files out root)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

set(trees "${WORK_DIR}/a" "${WORK_DIR}/a build folder with a longer path/b")
foreach(tree IN LISTS trees)
  step("configure ${tree}" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${tree}"
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
       -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=/${libdir}
       -DBUILD_TESTING=OFF -DTARN_BUILD_EXAMPLES=OFF -DTARN_VERSIONED_SONAME=ON)
  step("build ${tree}" ${CMAKE_COMMAND} --build "${tree}")
  step("stage ${tree}" ${CMAKE_COMMAND} -E env "DESTDIR=${tree}-stage/all" ${CMAKE_COMMAND} --install "${tree}")
  foreach(c IN LISTS components)
    step("stage ${tree}, component ${c}" ${CMAKE_COMMAND} -E env "DESTDIR=${tree}-stage/${c}"
         ${CMAKE_COMMAND} --install "${tree}" --component ${c})
  endforeach()
endforeach()

# The same files from both build folders.
list(GET trees 0 a)
list(GET trees 1 b)
staged_files(files_a "${a}-stage/all")
staged_files(files_b "${b}-stage/all")
if(NOT files_a STREQUAL files_b)
  message(FATAL_ERROR "the two build folders stage different files:\n${files_a}\n---\n${files_b}")
endif()
foreach(f IN LISTS files_a)
  if(IS_SYMLINK "${a}-stage/all/${f}")
    file(READ_SYMLINK "${a}-stage/all/${f}" link_a)
    file(READ_SYMLINK "${b}-stage/all/${f}" link_b)
    if(NOT link_a STREQUAL link_b)
      message(FATAL_ERROR "${f} links to ${link_a} from one build folder, ${link_b} from the other")
    endif()
  else()
    file(SHA256 "${a}-stage/all/${f}" sum_a)
    file(SHA256 "${b}-stage/all/${f}" sum_b)
    if(NOT sum_a STREQUAL sum_b)
      message(FATAL_ERROR "${f} differs between the two build folders (${a}, ${b})")
    endif()
  endif()
endforeach()
list(LENGTH files_a count)
message(STATUS "two build folders: ${count} identical staged files")

# The components split the whole install.
set(union "")
foreach(c IN LISTS components)
  staged_files(files "${a}-stage/${c}")
  if(NOT files)
    message(FATAL_ERROR "component ${c} installs nothing")
  endif()
  foreach(f IN LISTS files)
    if(NOT f MATCHES "${${c}_files}")
      message(FATAL_ERROR "component ${c} installs ${f}, which is not its kind of file")
    endif()
    if(f IN_LIST union)
      message(FATAL_ERROR "${f} is installed by more than one component")
    endif()
  endforeach()
  list(APPEND union ${files})
  message(STATUS "component ${c}: ${files}")
endforeach()
list(SORT union)
if(NOT union STREQUAL files_a)
  message(FATAL_ERROR "the components together install\n${union}\nbut the whole install is\n${files_a}")
endif()

# The SONAME the policy gives (MAJOR.MINOR while the major version is 0).
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\." parts "${VERSION}")
if(CMAKE_MATCH_1 EQUAL 0)
  set(soname "libtarn_math.so.0.${CMAKE_MATCH_2}")
else()
  set(soname "libtarn_math.so.${CMAKE_MATCH_1}")
endif()
if(NOT IS_SYMLINK "${a}-stage/runtime/${libdir}/${soname}")
  message(FATAL_ERROR "the runtime component has no ${libdir}/${soname} link")
endif()

# Runtime and check alone: the check starts, finds its library and vectors.
set(root "${WORK_DIR}/runtime-and-check")
foreach(c runtime check)
  file(COPY "${a}-stage/${c}/" DESTINATION "${root}")
endforeach()
set(check "${root}/usr/bin/tarn_math_check")
step("read the check's run path" ${READELF} -dW "${check}")
if(NOT last_output MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN/\\.\\./lib/tarnlibs\\]")
  message(FATAL_ERROR "the installed check's run path is not $ORIGIN/../lib/tarnlibs:\n${last_output}")
endif()
if(NOT last_output MATCHES "\\(NEEDED\\)[^\n]*\\[${soname}\\]")
  message(FATAL_ERROR "the installed check does not need ${soname}:\n${last_output}")
endif()
step("run the staged check" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${check}")
if(NOT last_output MATCHES "/usr/lib/tarnlibs/libtarn_math\\.so\\.[0-9.]+, version .*vectors exact\n$")
  message(FATAL_ERROR "the staged check printed:\n${last_output}")
endif()

file(READ "${a}-stage/development/${libdir}/pkgconfig/tarn_math.pc" pc)
if(NOT pc MATCHES "(^|\n)libdir=/${libdir}\n")
  message(FATAL_ERROR "the .pc file does not name libdir=/${libdir}:\n${pc}")
endif()
message(STATUS "packaging: identical from two build folders, components split the install, "
               "the check runs from runtime + check, SONAME ${soname}")
