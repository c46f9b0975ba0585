#include "capture_policy.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

TEST(DecideCapture, OnlyTheMicrophoneForTheAppsOwnContent) {
    struct Case {
        const char* protocol;
        const char* host;
        CaptureRequest request;
        CaptureDecision expected;
    };
    using enum CaptureDecision;
    // Audio together with video is denied as a whole, not reduced to its audio part, and a request
    // for nothing is denied as well. The protocol is compared with its case, so TAVU does not
    // match.
    const Case cases[] = {
        {"tavu", "localhost", {.audio = true}, AskMicrophone},
        {"tavu", "localhost", {.video = true}, Deny},
        {"tavu", "localhost", {.audio = true, .video = true}, Deny},
        {"tavu", "localhost", {}, Deny},
        // A screen share with its sound is reported as audio: it is not the microphone.
        {"tavu", "localhost", {.audio = true, .display = true}, Deny},
        {"tavu", "localhost", {.display = true}, Deny},
        {"https", "localhost", {.audio = true}, Deny},
        {"tavu", "other", {.audio = true}, Deny},
        {"TAVU", "localhost", {.audio = true}, Deny},
        {"", "", {.audio = true}, Deny},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideCapture(c.protocol, c.host, c.request), c.expected)
            << c.protocol << "://" << c.host << " audio " << c.request.audio << " video "
            << c.request.video << " display " << c.request.display;
}

} // namespace
} // namespace tavu
