// PortAudio's library state is process-wide, and Pa_Initialize, Pa_Terminate,
// Pa_OpenStream and Pa_CloseStream are not safe to call from several threads
// at once. Every user of PortAudio in Quirn goes through this session: it
// holds the library open for the life of the process (a cue must not wait for
// a device scan) and serialises the calls that open and close streams.
#pragma once

#include <expected>
#include <mutex>
#include <string>

namespace quirn::portaudio {

// Take this lock around Pa_Initialize/Pa_Terminate/Pa_OpenStream/
// Pa_StartStream/Pa_StopStream/Pa_AbortStream/Pa_CloseStream.
std::unique_lock<std::mutex> lock();

// Initialises PortAudio once (the lock must be held). With `rescan`, a
// library already open is closed and opened again, so devices (or a sound
// server) that appeared since are found. The error is PortAudio's message.
std::expected<void, std::string> ensure_initialized(bool rescan = false);

}  // namespace quirn::portaudio
