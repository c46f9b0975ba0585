#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// A question the app asks for its page, in the app's own dialog: the safe answer (`cancel`) is
// the default and Escape's, and the other button names what it does.
struct PageQuestion {
    std::string heading;
    std::string body;
    std::string cancel;
    std::string action;
    bool destructive = false; // the action loses something (shown in red)

    bool operator==(const PageQuestion&) const = default;
};

// Leaving a page that holds unsaved input: the same question whichever way the user leaves.
PageQuestion leaveQuestion();

// What the app's page asks with confirm(): a JSON object {"question": "leave"}, or
// {"question": "confirm", "heading": …, "body": …, "action": …} for a confirmation whose button
// names its action. Any other text (or a field of another type, an empty heading or action, a
// text longer than the dialog shows) gives nullopt: the message is asked as it is.
std::optional<PageQuestion> pageQuestion(std::string_view message);

} // namespace tavu
