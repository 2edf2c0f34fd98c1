# The Debian package of the Linux build: cpack --config <build>/CPackConfig.cmake (or
# `cmake --build <build> --target package`) writes tornikel_<version>_<arch>.deb with what
# cmake --install puts below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tornikel)
set(CPACK_PACKAGE_VENDOR Tornikel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PIN-pad library for payment hosts, with a PIN-pad simulator")
set(CPACK_PACKAGE_DESCRIPTION
    "libtornikel.so drives a PIN pad on a serial port for a point-of-sale payment host: display, keys, online PIN, magnetic and chip cards (EMV), stored-value purses. The package holds the library, its header, pkg-config and CMake package files, the PIN-pad simulator pinpad-sim with its serial driver library, the stand-in purse parameter library, the demo and the Python package.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tornikel developers")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The library needs only the C and C++ runtimes; the simulator and tools also libcrypto.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
if(TARGET pinpad-sim)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libssl3 (>= 3.0)")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
