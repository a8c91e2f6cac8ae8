# What `cmake --install` puts under a prefix, and the Debian package made of it (cpack -G DEB).
# The SIP stack is linked statically; the web engine plugin sits in lib/zavoly beside the binary's
# lib folder, where the program looks for it.
set(ZAVOLY_PLUGIN_DIR lib/zavoly)

if(TARGET zavoly)
  install(TARGETS zavoly RUNTIME DESTINATION bin)
endif()
install(TARGETS zavoly_webview LIBRARY DESTINATION ${ZAVOLY_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/zavoly.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/1.png DESTINATION share/icons/hicolor/32x32/apps RENAME zavoly.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/1@2x.png DESTINATION share/icons/hicolor/64x64/apps RENAME zavoly.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavoly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZAVOLY_MAKER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop SIP softphone")
set(CPACK_PACKAGE_DESCRIPTION "A small phone-shaped window that registers one SIP account, places and receives
calls with tones and DTMF, keeps contacts and a call history, and provisions itself from its
provider's web service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(ZAVOLY_PACKAGE_MAINTAINER "ZAVOLY <packages@zavoly.com>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZAVOLY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ZAVOLY_MAKER_URL}")
# Libraries the binaries link are found by dpkg-shlibdeps; sound reaches the desktop's sound
# server through ALSA's pulse plugin, passwords go to the Secret Service when there is one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)
