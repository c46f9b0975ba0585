/*
 * Only a request for audio alone from the app's origin leads to AskMicrophone; audio with display
 * is denied.
 */
#include "capture_policy.h"

#include "url.h"

namespace tavu {

CaptureDecision decideCapture(std::string_view protocol, std::string_view host,
                              CaptureRequest request) {
    if (isAppOrigin(protocol, host) && request.audio && !request.video && !request.display)
        return CaptureDecision::AskMicrophone;
    return CaptureDecision::Deny;
}

} // namespace tavu
