// Writes what a dictation through quirn-headless needs, for the web UI's
// browser tests against the real backend:
//   DIR/speech.wav        a 16 kHz tone of SECONDS seconds, standing in for a voice
//   DIR/speech-model.bin  a generated Whisper model that hears WORDS in any audio
//
//   quirn-speech-fixture DIR SECONDS WORD...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/whisper_model_file.h"
#include "support/wav_writer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR SECONDS WORD...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  char* end = nullptr;
  const double seconds = std::strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(seconds > 0 && seconds <= 60)) {
    std::fprintf(stderr, "SECONDS must be a number from 0 to 60\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  quirn::testing::write_wav_i16(dir / "speech.wav", 16000, 1, quirn::testing::chirp_16k(seconds));
  quirn::testing::ScriptedWhisperModel script;
  script.words.assign(argv + 3, argv + argc);
  quirn::testing::write_scripted_whisper_model(dir / "speech-model.bin", script);
  return 0;
}
