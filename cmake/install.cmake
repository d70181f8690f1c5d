include(CMakePackageConfigHelpers)

install(TARGETS tarn_math EXPORT tarn_math_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/tarn_math.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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

# Relocatable: the prefix is found from the .pc file's own place, so
# `cmake --install --prefix DIR` works for any DIR.
file(RELATIVE_PATH pc_to_prefix "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
set(TARN_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(cmake/tarn_math.pc.in ${PROJECT_BINARY_DIR}/tarn_math.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarn_math.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
