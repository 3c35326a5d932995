// Reporting of audio back-end failures: an FMOD result the back end does not
// accept, a version below the one it needs, a failed mutex operation, a
// channel outside 0 to 6 or a channel handle missing after play.
//
// A failure is reported with the failed condition's text (for a failed call,
// its cause in words, such as "no audio device: ...") and the back end's source file, and the back
// end goes on: the operation that failed does nothing further, so the game carries on without that
// sound rather than ending.
#pragma once

#include <functional>

namespace emu {

using AudioFailureHandler = std::function<void(const char* condition, const char* file, int line)>;

// Reports one failure: to the installed handler, else as one line on stderr.
void reportAudioBackendFailure(const char* condition, const char* file, int line);

// Installs a handler (tests count failures with it); an empty one restores
// the stderr report. Returns the previous handler.
AudioFailureHandler setAudioFailureHandler(AudioFailureHandler handler);

}  // namespace emu

// Checks a condition of the back end and reports it when false; evaluates to
// the condition's value. A macro so that the report carries the condition's
// text.
#define AUDIO_CHECK(condition, file) \
    ((condition) ? true : (::emu::reportAudioBackendFailure(#condition, file, __LINE__), false))
