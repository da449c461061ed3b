// Ending a PortAudio stream with a bound on the wait.
//
// Pa_StopStream and Pa_AbortStream return once the stream's callback thread
// has ended, and that thread waits on the device: on a source that delivers
// nothing (a pipe nobody writes to, the monitor of a suspended sink) it goes
// on polling for 2048 poll timeouts, well over a minute through PulseAudio's
// ALSA plugin. end_stream() runs the stop and then the close on a thread of
// its own and waits for them at most `limit`; past it that thread goes on
// alone, and the stream ends whenever the device lets it.
//
// A stream left to end on its own is counted until it has ended: while one
// is, PortAudio's threads are still at work, and opening another stream then
// is refused (PortAudio 19.6 keeps the outcome of its checks in one variable
// shared by all its threads, so a failed open beside a busy stream thread may
// be taken for a success and abort the process on an assertion).
//
// The stop runs without portaudio_mutex(): that lock guards what PortAudio
// shares between streams (the device list, the list of open streams), while a
// stop touches only its own stream and the stream's thread, and the lock
// must stay free for the next recording to open its stream while a stuck one
// is still waiting. The close takes the lock.
#pragma once

#include <chrono>
#include <functional>

namespace quirn {

// Runs `stop` (the blocking Pa_StopStream or Pa_AbortStream), then `close`
// (Pa_CloseStream) with portaudio_mutex() held, on a new thread; true when
// both ended within `limit`. Either way the two functions are destroyed on
// that thread once they have run: whatever the stream's callbacks use must
// be owned by them (captured shared pointers), so that it outlives a stream
// left to end on its own. When no thread can be started they run on the
// caller's thread, without a bound.
bool end_stream(std::function<void()> stop, std::function<void()> close, std::chrono::milliseconds limit);

// How many streams in this process were left to end on their own by
// end_stream() and have not ended yet.
int streams_still_ending();

}  // namespace quirn
