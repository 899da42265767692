# `make deb`: a Debian package made by CPack. Its dependencies are computed from the
# binaries' linked libraries (dpkg-shlibdeps), never written by hand.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "hollowmere")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Hollowmere developers")
set(CPACK_PACKAGE_CONTACT "The Hollowmere developers <hollowmere@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clipboard history with a search panel for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Hollowmere keeps every distinct thing you copy (text with its rich-text and HTML forms,
images, copied files and folders) in a private history, and gives it back through a
search panel opened by a global shortcut. hollowmere-cli reads and changes the history
from the shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HOLLOWMERE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linked library names them: the xcb platform plugin and the
# image plugins that decode website icons (libqt6svg6 also draws scalable theme icons).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, libqt6svg6")
set(CPACK_STRIP_FILES ON)
include(CPack)
