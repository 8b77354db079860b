#pragma once

// The dashboard page's recording through the application's microphone, from
// the page's begin until the DashboardRecorder ends it: the page's own operation id
// and that operation's microphone stream. The stream is silent while the
// begin waits for the permission prompt and the engine's settings, and again
// once its end is acknowledged; the recording then lasts until the engine
// reports the operation over (or the page, a pause, a failure ends it).
// While it lasts, no shortcut operation starts, and the page acts on this
// recording only, never on a dictation's stream.

#include <string>

#include "coordinator/MicrophoneStream.h"

namespace murmo {

struct DashboardRecording {
    std::string operationID;
    MicrophoneStream stream;
};

}  // namespace murmo
