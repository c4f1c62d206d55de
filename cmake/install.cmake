# `cmake --install` lays out the middleware as a package of its own, for C++
# programs that use it without Node.js (native providers, tools):
#   lib/libcomm_orvane.so, lib/libcomm_orvane_contract.a (the Variant code),
#   include/comm_orvane/ (the contract's headers and MemoryProvider),
#   share/comm_orvane/schemas/*.bfbs, bin/orvane-broker,
#   lib/cmake/comm_orvane/ (find_package(comm_orvane): comm_orvane::comm_orvane)
#   and lib/pkgconfig/comm_orvane.pc.
# The Node.js module is not installed here: npm's package carries it.
include(CMakePackageConfigHelpers)

set(ORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/comm_orvane)

install(TARGETS comm_orvane comm_orvane_contract EXPORT comm_orvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS orvane-broker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${ORVANE_CONTRACT_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comm_orvane)
install(FILES ${ORVANE_GENERATED_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comm_orvane/schemas)
install(FILES ${CMAKE_SOURCE_DIR}/comm_orvane/memory_provider/memory_provider.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comm_orvane/memory_provider)
install(FILES ${ORVANE_BINARY_SCHEMAS} DESTINATION ${CMAKE_INSTALL_DATADIR}/comm_orvane/schemas)

install(EXPORT comm_orvaneTargets NAMESPACE comm_orvane:: DESTINATION ${ORVANE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/comm_orvaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/comm_orvaneConfig.cmake
  INSTALL_DESTINATION ${ORVANE_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/comm_orvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/comm_orvaneConfig.cmake ${CMAKE_BINARY_DIR}/comm_orvaneConfigVersion.cmake
  DESTINATION ${ORVANE_INSTALL_CMAKEDIR})

# pkg-config paths relative to the .pc file, so that `--prefix` at install
# time and a moved tree both work.
string(REGEX REPLACE "[^/]+" ".." ORVANE_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${CMAKE_SOURCE_DIR}/cmake/comm_orvane.pc.in ${CMAKE_BINARY_DIR}/comm_orvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/comm_orvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
