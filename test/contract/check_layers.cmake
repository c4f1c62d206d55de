# Fails when a file of one of the FOLDERS of LIBRARY_DIR (separated by "|")
# includes a header of the FORBIDDEN folder: a layer never reaches up into
# one above it (test/contract/CMakeLists.txt says which).
#
#   cmake -DLIBRARY_DIR=... -DFOLDERS=a|b -DFORBIDDEN=broker -P check_layers.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var LIBRARY_DIR FOLDERS FORBIDDEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" folders "${FOLDERS}")

set(found)
foreach(folder ${folders})
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${LIBRARY_DIR}/${folder}/*.h" "${LIBRARY_DIR}/${folder}/*.cc")
  if(NOT files)
    message(FATAL_ERROR "check_layers.cmake: no sources under ${LIBRARY_DIR}/${folder}")
  endif()
  list(SORT files)
  foreach(file ${files})
    file(RELATIVE_PATH file_name "${LIBRARY_DIR}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${FORBIDDEN}/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND found "${file_name}:${included}")
    endforeach()
  endforeach()
endforeach()

if(found)
  string(REPLACE ";" "\n  " listing "${found}")
  message(FATAL_ERROR "comm_orvane includes ${FORBIDDEN}/ from a layer below it (file:include):\n  ${listing}")
endif()
