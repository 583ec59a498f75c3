# Install layout and the Debian package: `cmake --build build --target package` writes
# build/brimlet_<version>_<arch>.deb (see packaging/README.md).

if(BRIMLET_FUZZ)
  return()
endif()

include(GNUInstallDirs)

if(TARGET brimlet)
  install(TARGETS brimlet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brimlet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brimlet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Fleets of simulated devices as services: systemctl enable --now brimlet-sim@NAME serves
# /etc/brimlet/fleets/NAME.json.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/brimlet-sim@.service DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimlet)
set(CPACK_PACKAGE_VENDOR "Brimlet")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus TCP and RTU test tool: master, slave and device simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "Brimlet polls and writes Modbus devices as a master, serves registers as a slave over TCP, a serial line or a virtual serial port, simulates field devices, and scans networks and serial buses for devices.")
set(CPACK_PACKAGE_CONTACT "Brimlet developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Library dependencies come from the executable itself (dpkg-shlibdeps) and are added to these: the
# libraries it loads when first needed (the window module's toolkit, libcurl for the updater), which
# dpkg-shlibdeps cannot see, and the system's authorities the updater checks its server's TLS
# certificate against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, libcurl4 (>= 7.85), libgtk-3-0, libwebkit2gtk-4.1-0")
# The network scan reads the neighbour table with `arp -a`.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "net-tools, xdg-utils")
include(CPack)
