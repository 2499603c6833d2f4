# The Debian package, built by `cpack` in a build folder (scripts/dev.sh package makes a Release one).
# Its file list is exactly what the install rules put under the prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop dictionary of medical terms")
# Debian shows the long description as it is: lines under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Ostrel is a desktop dictionary of medical terms for clinicians, with a Japanese"
    "user interface. The dictionary is kept as plain Shift_JIS text files in"
    "folders, read at start-up: terms are looked up as they are typed, categories"
    "are browsed as a tree, the full text can be searched, entries can be linked to"
    "each other, to web addresses and to files, and collected words go to a Google"
    "or PubMed search."
    ""
    "The package also holds ostrel-inspect, which shows dictionary authors how a"
    "dictionary folder is read, and a sample dictionary in /usr/share/ostrel/sample.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(OSTREL_PACKAGE_MAINTAINER "Ostrel developers <ostrel@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link are found by dpkg-shlibdeps; what they load at run time is named here:
# the window-system plugins, the SVG plugins that draw the icon, the Japanese font of the window and
# Qt's own Japanese texts (standard dialogs and buttons).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-ipafont-gothic, qt6-translations-l10n")
# Qt hands web addresses and files to xdg-open; without it links and the web search open nothing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
