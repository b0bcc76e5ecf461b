# Run last by `cmake --install`: an install into the live system (no DESTDIR,
# which packaging and staged installs set) tells the desktop about the new
# entries and icons, so that file managers offer the programs at once.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(share "${CMAKE_INSTALL_PREFIX}/share")
find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
find_program(GTK_UPDATE_ICON_CACHE NAMES gtk-update-icon-cache gtk4-update-icon-cache)
if(UPDATE_DESKTOP_DATABASE AND IS_DIRECTORY "${share}/applications")
  message(STATUS "Refreshing: ${share}/applications/mimeinfo.cache")
  execute_process(COMMAND ${UPDATE_DESKTOP_DATABASE} -q "${share}/applications")
endif()
if(GTK_UPDATE_ICON_CACHE AND IS_DIRECTORY "${share}/icons/hicolor")
  # A prefix of its own (/usr/local, ~/.local) has no index.theme of hicolor:
  # its cache is made all the same.
  message(STATUS "Refreshing: ${share}/icons/hicolor/icon-theme.cache")
  execute_process(COMMAND ${GTK_UPDATE_ICON_CACHE} -q -t -f "${share}/icons/hicolor")
endif()
