# The Windows distribution folder, made by one command:
#   cmake --build build/win32 --target distribution
# gives build/win32/dist/tornikel-<version>-win32/ with the DLL, both import libraries, the
# .def, the header, MPBSIM.DLL with its parameter file, the sample PPTUKO.INI and MERUPAGO.INI,
# the installation notes for a merchant, the licence and the changelog, all texts with CR LF.
set(TK_DIST_DIR ${PROJECT_BINARY_DIR}/dist/tornikel-${PROJECT_VERSION}-win32)
set(TK_DIST_STAGE ${PROJECT_BINARY_DIR}/dist-texts)
set(VERSION ${PROJECT_VERSION})
set(TK_DIST_TEXTS)
foreach(pair "dist/win32/PPTUKO.INI=PPTUKO.INI" "dist/win32/MERUPAGO.INI=MERUPAGO.INI"
             "dist/win32/INSTALL.TXT=INSTALL.TXT" "LICENSE=LICENSE.TXT"
             "CHANGELOG.md=CHANGELOG.TXT" "include/tornikel.h=tornikel.h"
             "tools/mpbsim/mpbsim.txt=mpbsim.txt")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  configure_file(${PROJECT_SOURCE_DIR}/${from} ${TK_DIST_STAGE}/${to} @ONLY NEWLINE_STYLE CRLF)
  list(APPEND TK_DIST_TEXTS ${TK_DIST_STAGE}/${to})
endforeach()

add_custom_target(distribution
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TK_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TK_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tornikel> $<TARGET_LINKER_FILE:tornikel>
          $<TARGET_FILE_DIR:tornikel>/TORNIKEL.lib $<TARGET_FILE_DIR:tornikel>/TORNIKEL.def
          $<TARGET_FILE:mpbsim> ${TK_DIST_TEXTS} ${TK_DIST_DIR}
  DEPENDS tornikel mpbsim ${TK_DIST_TEXTS}
  COMMENT "Windows distribution folder ${TK_DIST_DIR}"
  VERBATIM)
