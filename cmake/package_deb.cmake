# The Debian package: `cpack -G DEB` in a packaged build (configured with -DORVALUME_PACKAGED=ON)
# gives orvalume_<version>_<arch>.deb, laid out by cmake/install_linux.cmake under /usr.
# A development build has no install (it stops with the reason), so it gives no package either.
set(CPACK_VERBATIM_VARIABLES ON)  # values written as given (quotes in the description)
set(CPACK_PACKAGE_NAME "orvalume")
set(CPACK_PACKAGE_VENDOR "OrvaLume")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ORVALUME_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORVALUME_WEBSITE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typing assistant for accented letters and special characters")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_GENERATOR)
    set(CPACK_GENERATOR "DEB")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
OrvaLume lets you type the accented letters and the special punctuation of
Spanish, German, Italian, Portuguese and French on an ordinary keyboard with
short key sequences: an apostrophe followed by \"a\" becomes \"á\", in whatever
application has the focus.

It runs in the background with an icon in the notification area. A control
panel in French switches it on and off (also with Ctrl+Shift+E), picks the
language and shows a cheat sheet of the shortcuts. It needs an X11 session.")
# The libraries the program links come from dpkg-shlibdeps; Qt's xcb platform plugin and image
# plugins are loaded at run time and ship in libqt6gui6, which that already lists.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
