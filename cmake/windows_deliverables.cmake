# What a Windows developer receives beside VemoClient.dll: the module
# definition file, an import library MSVC links with (VemoClient.lib, next
# to the GNU libVemoClient.dll.a), and the DLL stripped, its debug
# information kept in VemoClient.dll.debug, which debuggers find through the
# DLL's debug link.
#
# VemoClient.lib is made by LLVM's dlltool: its short import members link
# with /SAFESEH, the default of Win32 release builds, where the long members
# of GNU dlltool are refused. Debian keeps it in a folder of its version.
file(GLOB VEMO_LLVM_BIN_DIRS LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
list(SORT VEMO_LLVM_BIN_DIRS COMPARE NATURAL ORDER DESCENDING)
find_program(VEMO_LLVM_DLLTOOL NAMES llvm-dlltool HINTS ${VEMO_LLVM_BIN_DIRS} REQUIRED)
find_program(VEMO_OBJCOPY NAMES ${CMAKE_OBJCOPY} i686-w64-mingw32-objcopy REQUIRED)

# The debug information that goes into the separate file.
target_compile_options(vemo_client_core PRIVATE -g)

set(VEMO_DEF_FILE ${PROJECT_BINARY_DIR}/VemoClient.def)
set(VEMO_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/VemoClient.lib)
set(VEMO_DEBUG_FILE ${PROJECT_BINARY_DIR}/VemoClient.dll.debug)
target_link_options(VemoClient PRIVATE -Wl,--output-def,${VEMO_DEF_FILE})
add_custom_command(TARGET VemoClient POST_BUILD
  # cdecl exports: MSVC looks for them with a leading underscore, which
  # dlltool adds for i386 and drops again for the name in the DLL.
  COMMAND ${VEMO_LLVM_DLLTOOL} -m i386 -d ${VEMO_DEF_FILE} -D VemoClient.dll -l ${VEMO_MSVC_IMPORT_LIBRARY}
  COMMAND ${VEMO_OBJCOPY} --only-keep-debug $<TARGET_FILE:VemoClient> ${VEMO_DEBUG_FILE}
  # The debug file holds the symbols too: the DLL keeps only its exports.
  COMMAND ${VEMO_OBJCOPY} --strip-all
    --add-gnu-debuglink=${VEMO_DEBUG_FILE} $<TARGET_FILE:VemoClient>
  BYPRODUCTS ${VEMO_DEF_FILE} ${VEMO_MSVC_IMPORT_LIBRARY} ${VEMO_DEBUG_FILE}
  COMMENT "VemoClient.def, VemoClient.lib for MSVC, and the DLL stripped with its debug file"
  VERBATIM)

install(FILES ${VEMO_DEF_FILE} ${VEMO_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${VEMO_DEBUG_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
