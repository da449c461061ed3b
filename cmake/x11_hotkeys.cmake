# Xlib for the global hotkeys and the "§" key grab; XTest for the tests that
# press keys on a private X server.
pkg_check_modules(QUIRN_X11_HOTKEYS REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(quirn_core PUBLIC PkgConfig::QUIRN_X11_HOTKEYS)
