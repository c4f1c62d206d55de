# Fails when a folder of LIBRARY_DIR includes a header of a folder that
# comes after it in ORDER (separated by "|", lowest layer first), or of a
# folder ORDER does not name: the folders form layers, so no include cycle
# can form between them, and a new folder must be given its place.
#
#   cmake -DLIBRARY_DIR=... -DORDER=a|b|c -P check_layer_order.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var LIBRARY_DIR ORDER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layer_order.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" order "${ORDER}")

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${LIBRARY_DIR}" "${LIBRARY_DIR}/*")
set(found)
foreach(folder ${entries})
  if(NOT IS_DIRECTORY "${LIBRARY_DIR}/${folder}")
    continue()
  endif()
  list(FIND order "${folder}" rank)
  if(rank EQUAL -1)
    list(APPEND found "${folder}/ has no place in the layer order")
    continue()
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${LIBRARY_DIR}/${folder}/*.h" "${LIBRARY_DIR}/${folder}/*.cc")
  list(SORT files)
  foreach(file ${files})
    file(RELATIVE_PATH file_name "${LIBRARY_DIR}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*$" "\\1" included "${line}")
      if(NOT IS_DIRECTORY "${LIBRARY_DIR}/${included}")
        continue()  # the contract's folders (middleware/, variant/, schemas/)
      endif()
      list(FIND order "${included}" included_rank)
      if(included_rank GREATER rank)
        list(APPEND found "${file_name} includes ${included}/, a layer above ${folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(found)
  string(REPLACE ";" "\n  " listing "${found}")
  message(FATAL_ERROR "comm_orvane's folders break their layer order:\n  ${listing}")
endif()
