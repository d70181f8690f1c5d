include(CMakePackageConfigHelpers)

# Three install components, as distributions split a library into packages:
#   runtime      the shared object (with its SONAME link when versioned) and
#                the licence: what a program linked to it needs;
#   development  the header, the link-time name libtarn_math.so when it is a
#                link, the CMake package and the .pc file;
#   check        tarn_math_check and its vectors (needs runtime).
# `cmake --install BUILD --component NAME` installs one; without it, all.
install(TARGETS tarn_math EXPORT tarn_math_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/tarn_math.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The MIT licence travels with every install (share/doc/tarn_math/).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarn_math)
install(EXPORT tarn_math_targets NAMESPACE tarn:: FILE tarn_math-targets.cmake
        DESTINATION ${config_dir} COMPONENT development)
# The exported name is tarn::math, consumers link `tarn::math`.
set_target_properties(tarn_math PROPERTIES EXPORT_NAME math)

configure_package_config_file(cmake/tarn_math-config.cmake.in
  ${PROJECT_BINARY_DIR}/tarn_math-config.cmake INSTALL_DESTINATION ${config_dir})
# A request is met by the same interface version (TARN_INTERFACE_VERSION):
# find_package(tarn_math 0.2) finds 0.2.x, not 0.3.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tarn_package_compatibility SameMinorVersion)
else()
  set(tarn_package_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarn_math-config-version.cmake
  COMPATIBILITY ${tarn_package_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/tarn_math-config.cmake
              ${PROJECT_BINARY_DIR}/tarn_math-config-version.cmake
        DESTINATION ${config_dir} COMPONENT development)

# The .pc file is written when it is installed, from the prefix of that
# install (`cmake --install --prefix DIR` included), so that its paths are
# plain: prefix=/usr, libdir=${prefix}/lib/x86_64-linux-gnu, no "//" and no
# "pkgconfig/../..". An absolute CMAKE_INSTALL_LIBDIR or INCLUDEDIR is used as
# it is.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TARN_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TARN_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(TARN_PC_PREFIX "@TARN_PC_PREFIX@")  # filled in at install time
configure_file(cmake/tarn_math.pc.in ${PROJECT_BINARY_DIR}/tarn_math.pc.in @ONLY)
install(CODE "
  set(TARN_PC_TEMPLATE \"${PROJECT_BINARY_DIR}/tarn_math.pc.in\")
  set(TARN_PC_FILE \"${PROJECT_BINARY_DIR}/tarn_math.pc\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pc.cmake\")" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/tarn_math.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
