# The Linux desktop platform behind src/platform/linux: X11 + XTest (focused
# window, activation, paste keystroke, global shortcuts), PortAudio (microphone
# and sound cues) with mpg123 (cue decoding), ALSA and JACK only to quieten
# their probing messages, and the cue clips embedded from assets/sounds/.

pkg_check_modules(QUIRN_X11 REQUIRED IMPORTED_TARGET x11 xtst)
pkg_check_modules(QUIRN_SOUND REQUIRED IMPORTED_TARGET portaudio-2.0 libmpg123 alsa jack)
target_link_libraries(quirn_core PUBLIC PkgConfig::QUIRN_X11 PkgConfig::QUIRN_SOUND ${CMAKE_DL_LIBS})

file(GLOB QUIRN_SOUND_CLIPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/sounds/*.mp3)
list(SORT QUIRN_SOUND_CLIPS)
set(QUIRN_SOUND_CLIPS_CPP ${CMAKE_BINARY_DIR}/generated/sound_clips_data.cpp)
string(REPLACE ";" "|" QUIRN_SOUND_CLIPS_ARG "${QUIRN_SOUND_CLIPS}")
add_custom_command(
  OUTPUT ${QUIRN_SOUND_CLIPS_CPP}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${QUIRN_SOUND_CLIPS_ARG}" -DOUTPUT=${QUIRN_SOUND_CLIPS_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_sounds.cmake
  DEPENDS ${QUIRN_SOUND_CLIPS} ${CMAKE_SOURCE_DIR}/cmake/embed_sounds.cmake
  COMMENT "Embedding the sound cue clips"
  VERBATIM)
target_sources(quirn_core PRIVATE ${QUIRN_SOUND_CLIPS_CPP})
