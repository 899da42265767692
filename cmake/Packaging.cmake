# `make deb`: a Debian package made by CPack. Its dependencies are computed from the
# binaries' linked libraries (dpkg-shlibdeps), apart from those loaded at run time below.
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
# Loaded at run time, so no linked library names them: the xcb platform plugin, libvips (its
# package is named by the ABI version in its headers), and the image plugins that decode website
# icons (libqt6svg6 also draws scalable theme icons).
set(HM_VIPS_PACKAGE "")
foreach(dir IN LISTS HM_VIPS_INCLUDEDIR HM_VIPS_INCLUDE_DIRS)
  if(EXISTS "${dir}/vips/version.h" AND NOT HM_VIPS_PACKAGE)
    file(STRINGS "${dir}/vips/version.h" HM_VIPS_ABI_LINES REGEX "#define VIPS_LIBRARY_(CURRENT|AGE)")
    string(REGEX MATCH "CURRENT[\t ]+[(]([0-9]+)[)]" _ "${HM_VIPS_ABI_LINES}")
    set(HM_VIPS_CURRENT ${CMAKE_MATCH_1})
    string(REGEX MATCH "AGE[\t ]+[(]([0-9]+)[)]" _ "${HM_VIPS_ABI_LINES}")
    math(EXPR HM_VIPS_ABI "${HM_VIPS_CURRENT} - ${CMAKE_MATCH_1}")
    set(HM_VIPS_PACKAGE ", libvips${HM_VIPS_ABI}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins${HM_VIPS_PACKAGE}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, libqt6svg6")
set(CPACK_STRIP_FILES ON)
include(CPack)
