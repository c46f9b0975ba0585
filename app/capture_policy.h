#pragma once

#include <string_view>

namespace tavu {

// What the page asks to capture, as the engine reports it. A screen share with sound comes as
// audio together with display.
struct CaptureRequest {
    bool audio = false;
    bool video = false;
    bool display = false;
};

// Microphone capture: only the app's own content may ask, and only for the microphone; the
// user then answers as the stored microphone permission says (allow, refuse, or ask).
enum class CaptureDecision { Deny, AskMicrophone };
CaptureDecision decideCapture(std::string_view protocol, std::string_view host,
                              CaptureRequest request);

} // namespace tavu
