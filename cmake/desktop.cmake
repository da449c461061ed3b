# The desktop app `quirn`: GTK 3 windows with WebKitGTK 4.1 webviews, an Ayatana
# AppIndicator tray icon, and the web UI (ui/dist) embedded as Brotli-compressed
# files. src/app/ and src/platform/linux/gtk/ make the library quirn_desktop,
# which the app and the tests link; src/app/main.cpp is the app's own main.

pkg_check_modules(QUIRN_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 libbrotlidec)
pkg_check_modules(QUIRN_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(QUIRN_XEXT REQUIRED IMPORTED_TARGET xext)

file(GLOB_RECURSE QUIRN_DESKTOP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/linux/gtk/*.cpp)
list(FILTER QUIRN_DESKTOP_SOURCES EXCLUDE REGEX ".*/src/app/main\\.cpp$")
add_library(quirn_desktop STATIC ${QUIRN_DESKTOP_SOURCES})
target_compile_options(quirn_desktop PRIVATE -Wall -Wextra -Wno-unused-parameter)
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
target_link_libraries(quirn PRIVATE quirn_desktop)

# cmake --install: the program, its desktop entry and its icons where the
# desktop's launcher looks (prefix: CMAKE_INSTALL_PREFIX, /usr/local by default).
include(GNUInstallDirs)
install(TARGETS quirn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quirn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME com.quirn.quirn1.desktop)
install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME com.quirn.quirn1.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME com.quirn.quirn1.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME com.quirn.quirn1.png)
