# cmake --install (Linux) and the Debian package: the header, libtornikel.so with its soname, a
# pkg-config file and a CMake package (find_package(tornikel) gives tornikel::tornikel); with
# the tools, pinpad-sim, emv-ca-ini and tornikel-demo in bin/, the simulated serial driver and
# the stand-in parameter library (with its parameter file) in lib/tornikel/, the ready
# scenarios in share/tornikel/scenarios/ and the Python package in share/tornikel/python/.
include(CMakePackageConfigHelpers)

set(TK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tornikel)
set(TK_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/tornikel)
set(TK_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tornikel)

install(TARGETS tornikel EXPORT tornikelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tornikel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tornikelTargets NAMESPACE tornikel:: DESTINATION ${TK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tornikelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tornikelConfig.cmake
                              INSTALL_DESTINATION ${TK_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
# A new major version changes the interface (and the soname).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tornikelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tornikelConfig.cmake
              ${PROJECT_BINARY_DIR}/tornikelConfigVersion.cmake
        DESTINATION ${TK_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so the installed tree (and
# the Debian package, installed below /usr) can be moved.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH TK_PC_UP ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TK_PC_UP "${TK_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tornikel.pc.in ${PROJECT_BINARY_DIR}/tornikel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tornikel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET pinpad-sim)
  # tornikel-demo finds libtornikel.so beside bin/ and pinpad-sim beside itself.
  set_target_properties(tornikel-demo PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS pinpad-sim emv-ca-ini tornikel-demo tornikel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS simhwlib LIBRARY DESTINATION ${TK_PLUGIN_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME README.simulator.md)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/ DESTINATION ${TK_DATA_DIR}/scenarios)
endif()
# The stand-in parameter library reads mpbsim.txt from its own directory.
install(TARGETS mpbsim LIBRARY DESTINATION ${TK_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/mpbsim/mpbsim.txt DESTINATION ${TK_PLUGIN_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tornikel DESTINATION ${TK_DATA_DIR}/python
        PATTERN __pycache__ EXCLUDE)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
