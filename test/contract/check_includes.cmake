# Fails when a C/C++ file under LIBRARY_DIR includes a file of MODULE_SRC_DIR
# that is not one of CONTRACT_HEADERS (paths relative to MODULE_SRC_DIR,
# separated by "|"). An include counts as the file it would open: looked up
# beside the including file, in LIBRARY_DIR, then in MODULE_SRC_DIR, so that
# "../" paths and bare module paths are caught alike.
#
# With EXPECTED ("file:include|..."), succeeds only when exactly those
# includes are reported: how the check itself is tested on a fixture.
#
#   cmake -DLIBRARY_DIR=... -DMODULE_SRC_DIR=... -DCONTRACT_HEADERS=a.h|b.h [-DEXPECTED=...] -P check_includes.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var LIBRARY_DIR MODULE_SRC_DIR CONTRACT_HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_includes.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" contract "${CONTRACT_HEADERS}")
get_filename_component(src_dir "${MODULE_SRC_DIR}" REALPATH)
get_filename_component(library_dir "${LIBRARY_DIR}" REALPATH)

file(GLOB_RECURSE files LIST_DIRECTORIES false
  "${library_dir}/*.h" "${library_dir}/*.hpp" "${library_dir}/*.cc" "${library_dir}/*.cpp" "${library_dir}/*.c")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "check_includes.cmake: no sources under ${library_dir}")
endif()

set(found)
foreach(file ${files})
  get_filename_component(file_dir "${file}" DIRECTORY)
  file(RELATIVE_PATH file_name "${library_dir}" "${file}")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" included "${line}")
    foreach(base "${file_dir}" "${library_dir}" "${src_dir}")
      if(EXISTS "${base}/${included}")
        get_filename_component(target "${base}/${included}" REALPATH)
        file(RELATIVE_PATH in_src "${src_dir}" "${target}")
        if(NOT in_src MATCHES "^\\.\\./" AND NOT in_src IN_LIST contract)
          list(APPEND found "${file_name}:${included}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(DEFINED EXPECTED)
  string(REPLACE "|" ";" expected "${EXPECTED}")
  list(SORT expected)
  list(SORT found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "reported [${found}], expected [${expected}]")
  endif()
  message(STATUS "reported exactly [${found}]")
elseif(found)
  string(REPLACE ";" "\n  " listing "${found}")
  message(FATAL_ERROR "comm_orvane includes module files outside the contract (file:include):\n  ${listing}")
endif()
