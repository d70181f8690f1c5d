# Runs at install time (from cmake/install.cmake): fills the install's own
# prefix into the .pc template, normalised, so that `cmake --install --prefix
# DIR` gets a file naming DIR in plain form.
cmake_path(SET TARN_PC_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" TARN_PC_PREFIX "${TARN_PC_PREFIX}")
if(TARN_PC_PREFIX STREQUAL "")
  set(TARN_PC_PREFIX "/")  # `--prefix /` arrives as an empty prefix
endif()
configure_file("${TARN_PC_TEMPLATE}" "${TARN_PC_FILE}" @ONLY)
if(TARN_PC_PREFIX STREQUAL "/")
  # ${prefix}/lib would read //lib.
  file(READ "${TARN_PC_FILE}" text)
  string(REPLACE "\${prefix}/" "/" text "${text}")
  file(WRITE "${TARN_PC_FILE}" "${text}")
endif()
