# Finds what the Node.js module compiles against: the headers of the
# installed node (NODE_INCLUDE_DIR) and npm's node-addon-api
# (NODE_ADDON_API_DIR). Anything missing stops the configuration.

find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
  message(FATAL_ERROR "node not found: install Node.js, or configure with -DORVANE_BUILD_MODULE=OFF "
                      "to build the middleware library alone")
endif()
# scripts/install.js passes both, found by the Node.js that runs npm.
if(NOT NODE_INCLUDE_DIR)
  execute_process(
    COMMAND ${NODE_EXECUTABLE} -p "require('path').resolve(process.execPath, '..', '..', 'include', 'node')"
    OUTPUT_VARIABLE NODE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS ${NODE_INCLUDE_DIR}/node_api.h)
  message(FATAL_ERROR "Node.js headers not found beside the installed node (${NODE_INCLUDE_DIR})")
endif()
if(NOT NODE_ADDON_API_DIR)
  execute_process(
    COMMAND ${NODE_EXECUTABLE} -p "require('path').dirname(require.resolve('node-addon-api/package.json'))"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE NODE_ADDON_API_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE node_addon_api_missing ERROR_QUIET)
endif()
if(node_addon_api_missing OR NOT EXISTS ${NODE_ADDON_API_DIR}/napi.h)
  message(FATAL_ERROR "node-addon-api not found: run npm install first")
endif()
