include(CMakePackageConfigHelpers)

install(TARGETS tarn_math EXPORT tarn_math_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/tarn_math.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The MIT licence travels with every install (share/doc/tarn_math/).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarn_math)
install(EXPORT tarn_math_targets NAMESPACE tarn:: FILE tarn_math-targets.cmake
        DESTINATION ${config_dir})
# The exported name is tarn::math, consumers link `tarn::math`.
set_target_properties(tarn_math PROPERTIES EXPORT_NAME math)

configure_package_config_file(cmake/tarn_math-config.cmake.in
  ${PROJECT_BINARY_DIR}/tarn_math-config.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarn_math-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarn_math-config.cmake
              ${PROJECT_BINARY_DIR}/tarn_math-config-version.cmake
        DESTINATION ${config_dir})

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
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pc.cmake\")")
install(FILES ${PROJECT_BINARY_DIR}/tarn_math.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
