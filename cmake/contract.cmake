# The contract: the headers both sides compile against, the Variant code both
# link, and the FlatBuffers tables both read. comm_orvane_contract is the one
# target that carries them; the library and the module link it.
#
# Its headers stay where the module's layout puts them (src/middleware/,
# src/variant/variant.h and variant_types.h) and are copied into a layout of
# their own, ${ORVANE_CONTRACT_INCLUDE_DIR} =
# <build>/contract/include/comm_orvane, the
# same layout that `cmake --install` writes to <prefix>/include/comm_orvane.
# Whoever builds against the target sees only these headers, so a library
# file that includes any other file of src/ does not compile.

set(ORVANE_CONTRACT_HEADERS
  middleware/answer_batch.h
  middleware/bulk.h
  middleware/c_api.h
  middleware/i_flatbuffer_json.h
  middleware/i_orvane_client.h
  middleware/i_orvane_provider.h
  middleware/i_pipelined_client.h
  middleware/i_provider_node.h
  middleware/notify.h
  middleware/orvane_api.h
  middleware/orvane_factory.h
  middleware/orvane_system.h
  middleware/ov_result.h
  middleware/type_addresses.h
  variant/variant.h
  variant/variant_types.h)
set(ORVANE_SCHEMA_NAMES event_info node_metadata notify_info subscription_properties)

set(ORVANE_CONTRACT_INCLUDE_DIR ${CMAKE_BINARY_DIR}/contract/include/comm_orvane)
foreach(header ${ORVANE_CONTRACT_HEADERS})
  # configure_file re-runs CMake when the original changes, so the copy never goes stale.
  configure_file(${CMAKE_SOURCE_DIR}/src/${header} ${ORVANE_CONTRACT_INCLUDE_DIR}/${header} COPYONLY)
endforeach()

# Schemas: each src/schemas/<name>.fbs becomes a generated header
# schemas/<name>_generated.h and a binary schema <name>.bfbs.
set(ORVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ORVANE_GENERATED_HEADERS)
set(ORVANE_BINARY_SCHEMAS)
set(ORVANE_SCHEMAS)
foreach(name ${ORVANE_SCHEMA_NAMES})
  list(APPEND ORVANE_SCHEMAS ${CMAKE_SOURCE_DIR}/src/schemas/${name}.fbs)
endforeach()
foreach(name ${ORVANE_SCHEMA_NAMES})
  set(schema ${CMAKE_SOURCE_DIR}/src/schemas/${name}.fbs)
  set(header ${ORVANE_GENERATED_DIR}/schemas/${name}_generated.h)
  set(binary ${ORVANE_GENERATED_DIR}/schemas/${name}.bfbs)
  add_custom_command(
    OUTPUT ${header} ${binary}
    COMMAND ${FLATC_EXECUTABLE} --cpp --scoped-enums --gen-object-api -I ${CMAKE_SOURCE_DIR}/src/schemas
            -o ${ORVANE_GENERATED_DIR}/schemas ${schema}
    COMMAND ${FLATC_EXECUTABLE} --binary --schema --bfbs-comments -I ${CMAKE_SOURCE_DIR}/src/schemas
            -o ${ORVANE_GENERATED_DIR}/schemas ${schema}
    # A schema may include another (notify_info includes event_info).
    DEPENDS ${ORVANE_SCHEMAS}
    COMMENT "flatc ${name}.fbs")
  list(APPEND ORVANE_GENERATED_HEADERS ${header})
  list(APPEND ORVANE_BINARY_SCHEMAS ${binary})
endforeach()
add_custom_target(orvane_schemas_gen DEPENDS ${ORVANE_GENERATED_HEADERS} ${ORVANE_BINARY_SCHEMAS})

# The Variant code is compiled into each side that links the contract (see
# variant.h), so the contract is a static library with hidden symbols.
add_library(comm_orvane_contract STATIC src/variant/variant.cc)
add_library(comm_orvane::contract ALIAS comm_orvane_contract)
add_dependencies(comm_orvane_contract orvane_schemas_gen)
target_include_directories(comm_orvane_contract
  PRIVATE ${CMAKE_SOURCE_DIR}/src
  PUBLIC
    $<BUILD_INTERFACE:${ORVANE_CONTRACT_INCLUDE_DIR}>
    $<BUILD_INTERFACE:${ORVANE_GENERATED_DIR}>
    # Installed: <comm_orvane/middleware/...> for users, and the folder
    # itself for the headers' own "middleware/..." includes.
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/comm_orvane>)
set_target_properties(comm_orvane_contract PROPERTIES
  EXPORT_NAME contract CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
