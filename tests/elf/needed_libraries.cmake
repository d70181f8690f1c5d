# needed_libraries(out dynamic): the DT_NEEDED names, in order, from the
# text of `readelf -d` on an ELF file, for the scripts that hold a built
# object to the libraries it may need.
function(needed_libraries out dynamic)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
