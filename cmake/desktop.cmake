# The desktop app `quirn`: GTK 3 windows with WebKitGTK 4.1 webviews, an Ayatana
# AppIndicator tray icon, and the web UI (ui/dist) embedded as Brotli-compressed
# files. src/app/, src/webview/ and src/platform/linux/gtk/ make the library quirn_desktop,
# which the app and the tests link; src/app/main.cpp is the app's own main.

pkg_check_modules(QUIRN_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 libbrotlidec)
pkg_check_modules(QUIRN_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(QUIRN_XEXT REQUIRED IMPORTED_TARGET xext)

file(GLOB_RECURSE QUIRN_DESKTOP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/src/webview/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/gtk/*.cpp)
list(FILTER QUIRN_DESKTOP_SOURCES EXCLUDE REGEX ".*/src/app/main\\.cpp$")
add_library(quirn_desktop STATIC ${QUIRN_DESKTOP_SOURCES})
target_compile_options(quirn_desktop PRIVATE ${QUIRN_WARNINGS})
target_link_libraries(quirn_desktop PUBLIC quirn_core PkgConfig::QUIRN_GTK PkgConfig::QUIRN_XEXT)

# Build-time tool: writes files as Brotli-compressed (or raw) byte arrays.
add_executable(embed_files tools/embed_files/main.cpp)
target_link_libraries(embed_files PRIVATE PkgConfig::QUIRN_BROTLI_ENC)

# The web UI's build output, when it is there; without it the app serves no
# pages (the shell's tests bring pages of their own).
set(QUIRN_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
file(GLOB_RECURSE QUIRN_UI_FILES CONFIGURE_DEPENDS ${QUIRN_UI_DIST}/*)
set(QUIRN_PAGES_CPP ${CMAKE_BINARY_DIR}/generated/embedded_pages_data.cpp)
add_custom_command(
  OUTPUT ${QUIRN_PAGES_CPP}
  COMMAND embed_files pages ${QUIRN_UI_DIST} ${QUIRN_PAGES_CPP}
  DEPENDS embed_files ${QUIRN_UI_FILES}
  COMMENT "Embedding the web UI (Brotli)"
  VERBATIM)

set(QUIRN_ICONS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_icons_data.cpp)
add_custom_command(
  OUTPUT ${QUIRN_ICONS_CPP}
  COMMAND embed_files icons ${CMAKE_SOURCE_DIR}/icons ${QUIRN_ICONS_CPP}
  DEPENDS embed_files ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding the window icon"
  VERBATIM)
target_sources(quirn_desktop PRIVATE ${QUIRN_ICONS_CPP})

# The page side of the bridge, the one file the browser tests inject too.
set(QUIRN_PAGE_BRIDGE_JS ${CMAKE_SOURCE_DIR}/ui/bridge/page_bridge.js)
set(QUIRN_PAGE_BRIDGE_CPP ${CMAKE_BINARY_DIR}/generated/page_bridge_data.cpp)
add_custom_command(
  OUTPUT ${QUIRN_PAGE_BRIDGE_CPP}
  COMMAND embed_files text ${QUIRN_PAGE_BRIDGE_JS} ${QUIRN_PAGE_BRIDGE_CPP} page_bridge_source
  DEPENDS embed_files ${QUIRN_PAGE_BRIDGE_JS}
  COMMENT "Embedding the page bridge"
  VERBATIM)
target_sources(quirn_desktop PRIVATE ${QUIRN_PAGE_BRIDGE_CPP})

add_executable(quirn src/app/main.cpp ${QUIRN_PAGES_CPP})
target_compile_options(quirn PRIVATE ${QUIRN_WARNINGS})
target_link_libraries(quirn PRIVATE quirn_desktop)

# cmake --install: the program, its desktop entry and its icons where the
# desktop's launcher looks (prefix: CMAKE_INSTALL_PREFIX, /usr/local by default;
# `cmake --install build --prefix ~/.local` for one user). The program is
# stripped unless QUIRN_INSTALL_STRIP is OFF (a distribution package that
# keeps the debug symbols apart). The uninstall target removes what the last
# install wrote (install_manifest.txt in the build folder).
include(GNUInstallDirs)
option(QUIRN_INSTALL_STRIP "Strip the program when installing" ON)
if(QUIRN_INSTALL_STRIP)
  # `cmake --install --strip` sets this too; DEFINED lets -DCMAKE_INSTALL_DO_STRIP=0 win.
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
endif()
install(TARGETS quirn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The entry's Exec names the installed program by its full path, so the
# launcher starts it whatever the PATH: written at install time, when the
# prefix is known (--prefix may differ from the configured one).
install(CODE "set(QUIRN_ENTRY_SOURCE \"${CMAKE_SOURCE_DIR}/packaging/quirn.desktop\")
set(QUIRN_ENTRY_OUTPUT \"${CMAKE_BINARY_DIR}/packaging/com.quirn.quirn1.desktop\")
set(QUIRN_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.quirn.quirn1.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The hicolor theme's sizes and the scalable icon (tools/make_icons draws them).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what cmake --install put in place"
  VERBATIM)
