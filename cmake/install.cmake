# What `cmake --install` puts in place, in three components that the Debian
# packages follow (scripts/check-packages): runtime, the library (versioned
# on Linux); development, its headers, the link to it, a CMake config package
# and a pkg-config file; tools, vemo-service with its manual page, the trace's
# schema and the stand-in transport it drives components through. The
# Windows zip (cpack) holds all three.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The stand-in transport is no system library: it stays in a folder of ours.
set(VEMO_INSTALL_TRANSPORT_DIR ${CMAKE_INSTALL_LIBDIR}/vemoclient)

install(TARGETS VemoClient EXPORT VemoClientTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/vemo_client.h ${PROJECT_SOURCE_DIR}/include/vemo_record.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(VEMO_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VemoClient)
install(EXPORT VemoClientTargets NAMESPACE VemoClient:: DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT development)
# Data the CMake package points at, so not among the documents, which a
# system may leave out.
set(VEMO_INSTALL_SCHEMA ${CMAKE_INSTALL_DATADIR}/vemoclient/vemo-service-trace.schema.json)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VemoClientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VemoClientConfig.cmake INSTALL_DESTINATION ${VEMO_INSTALL_CMAKE_DIR}
  PATH_VARS VEMO_INSTALL_SCHEMA)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VemoClientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VemoClientConfig.cmake ${PROJECT_BINARY_DIR}/VemoClientConfigVersion.cmake
  DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT development)

# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH VEMO_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vemoclient.pc.in ${PROJECT_BINARY_DIR}/vemoclient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vemoclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(TARGET vemo-service)
  install(TARGETS vemo-service EXPORT VemoClientToolTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(EXPORT VemoClientToolTargets NAMESPACE VemoClient:: DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/VemoClientComponentTest.cmake DESTINATION ${VEMO_INSTALL_CMAKE_DIR}
    COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vemo-service.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vemo-service-trace.schema.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/vemoclient COMPONENT tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/tests/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/sample_component.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tools)
endif()
if(WIN32)
  # The zip opens with what a Windows developer reads first: how to build,
  # register and run a component, and the registry template it names.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/docs/windows/suite.reg
    ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)
  if(TARGET sample_component)
    # Beside VemoClient.dll, so it runs from there too.
    install(TARGETS sample_component RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
else()
  # The Debian packages carry these in their copyright and changelog files.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT runtime)
endif()
if(TARGET IPC)
  # On Windows IPC.dll goes beside vemo-service.exe, which points the
  # component's registry at its own folder.
  install(TARGETS IPC LIBRARY DESTINATION ${VEMO_INSTALL_TRANSPORT_DIR} COMPONENT tools
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# cpack makes the Windows zip. On Linux the Debian packages come from
# scripts/check-packages, which splits the install by component; cpack
# gives only a plain tarball of the whole install.
set(CPACK_PACKAGE_NAME vemoclient)
set(CPACK_PACKAGE_VENDOR "VemoClient developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client library for components driven by the Vemo service, and vemo-service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
