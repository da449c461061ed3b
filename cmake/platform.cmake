# The Linux libraries behind src/platform/linux.
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(quirn_core PUBLIC PkgConfig::PORTAUDIO PkgConfig::ALSA ${CMAKE_DL_LIBS})
