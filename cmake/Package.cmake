# The Debian package: `cpack -G DEB` in a Release build configured with
# CMAKE_INSTALL_PREFIX=/usr (the release preset) makes pictor_VERSION_ARCH.deb.
set(CPACK_PACKAGE_NAME pictor)
set(CPACK_PACKAGE_VENDOR "The Pictor and Folium authors")
set(CPACK_PACKAGE_CONTACT
  "The Pictor and Folium authors <maintainers@users.noreply.c-seed-36d04330.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "image viewer and folder browser")
set(CPACK_PACKAGE_DESCRIPTION
  "Pictor shows one image in a window at its natural size. It decodes PNG, GIF
and JPEG with its own codecs, and BMP, ICO, TIFF, WMF and EMF through its
graphics layer.

Folium is a one-window folder browser with back and forward, icon, list,
details and tile views.

pictor-tool is the command-line front to the same codecs: it prints what a
file holds, draws and converts images, writes the frames of GIF animations,
optimises GIF files and makes thumbnails.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Stage through DESTDIR, so that the install's own cache refresh knows it is
# not installing into the live system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the binaries load, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtiff is opened at run time, which dpkg-shlibdeps cannot see: its package
# is named here, at the version built against.
file(REAL_PATH ${PICTOR_TIFF_LIBRARY} tiff_file)
execute_process(COMMAND dpkg-query -S ${tiff_file} OUTPUT_VARIABLE tiff_owner
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX MATCH "^([^:]+)" tiff_package "${tiff_owner}")
if(tiff_package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${tiff_package}
    OUTPUT_VARIABLE tiff_version ERROR_QUIET)
  string(REGEX REPLACE "-[^-]*$" "" tiff_version "${tiff_version}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${tiff_package} (>= ${tiff_version})")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The desktop database, the icon cache and the manual index are refreshed by
# the triggers of desktop-file-utils, gtk-update-icon-cache and man-db, which
# watch the folders this package installs into: no maintainer scripts needed.

include(CPack)
