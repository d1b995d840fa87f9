# What `cmake --install` puts in place, and the packages cpack makes of it:
# the library (versioned on Linux), its header, a CMake config package and a
# pkg-config file; with the tools, vemo-service, its manual page and the
# stand-in transport it drives components through.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The stand-in transport is no system library: it stays in a folder of ours.
set(VEMO_INSTALL_TRANSPORT_DIR ${CMAKE_INSTALL_LIBDIR}/vemoclient)

install(TARGETS VemoClient EXPORT VemoClientTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT library
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/include/vemo_client.h ${PROJECT_SOURCE_DIR}/include/vemo_record.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)

set(VEMO_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VemoClient)
install(EXPORT VemoClientTargets NAMESPACE VemoClient:: DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT library)
set(VEMO_INSTALL_SCHEMA ${CMAKE_INSTALL_DOCDIR}/vemo-service-trace.schema.json)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VemoClientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VemoClientConfig.cmake INSTALL_DESTINATION ${VEMO_INSTALL_CMAKE_DIR}
  PATH_VARS VEMO_INSTALL_SCHEMA)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VemoClientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VemoClientConfig.cmake ${PROJECT_BINARY_DIR}/VemoClientConfigVersion.cmake
  DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT library)

# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH VEMO_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vemoclient.pc.in ${PROJECT_BINARY_DIR}/vemoclient.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vemoclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

if(TARGET vemo-service)
  install(TARGETS vemo-service EXPORT VemoClientToolTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(EXPORT VemoClientToolTargets NAMESPACE VemoClient:: DESTINATION ${VEMO_INSTALL_CMAKE_DIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/VemoClientComponentTest.cmake DESTINATION ${VEMO_INSTALL_CMAKE_DIR}
    COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vemo-service.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/vemo-service-trace.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/tests/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/sample_component.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT tools)
endif()
if(WIN32)
  # The zip opens with what a Windows developer reads first: how to build,
  # register and run a component, and the registry template it names.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/docs/windows/suite.reg
    DESTINATION . COMPONENT library)
  if(TARGET sample_component)
    # Beside VemoClient.dll, so it runs from there too.
    install(TARGETS sample_component RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endif()
if(TARGET IPC)
  # On Windows IPC.dll goes beside vemo-service.exe, which points the
  # component's registry at its own folder.
  install(TARGETS IPC LIBRARY DESTINATION ${VEMO_INSTALL_TRANSPORT_DIR} COMPONENT tools
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

set(CPACK_PACKAGE_NAME vemoclient)
set(CPACK_PACKAGE_VENDOR "VemoClient developers")
set(CPACK_PACKAGE_CONTACT "VemoClient developers <vemoclient@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client library for components driven by the Vemo service, and vemo-service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  find_program(VEMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(VEMO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The stand-in transport lives outside the system's library folders.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/ipc)
  endif()
endif()
include(CPack)
