/*
 * Plays scripted adds and closes against a fresh AlertQueue for each case and compares the text on
 * screen and the texts waiting once the script ends. On the way it checks that add() answers true
 * just when nothing was on screen before, and that next() returns the text it has put there.
 */
#include "alert_queue.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

// What the screen holds after a sequence of steps: "+text" adds a message, "-" closes the alert
// on screen.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::optional<std::string> shown;
    std::deque<std::string> waiting;
};

TEST(AlertQueue, ShowsOneAtATimeWithoutRepeatsAndBoundsWhatWaits) {
    std::vector<std::string> many;
    // The adds cycle through m0 to m19. m0 takes the screen and m1 to m8 fill the eight waiting
    // places, so m9 and later find no room, and later rounds change nothing.
    for (int i = 0; i < 1000; ++i)
        many.push_back("+m" + std::to_string(i % 20));
    std::deque<std::string> firstEight;
    for (int i = 1; i <= 8; ++i)
        firstEight.push_back("m" + std::to_string(i));
    const Case cases[] = {
        {"first is shown at once", {"+a"}, "a", {}},
        {"second waits", {"+a", "+b"}, "a", {"b"}},
        {"the one on screen is not repeated", {"+a", "+a", "+a"}, "a", {}},
        {"a waiting one is not repeated", {"+a", "+b", "+b", "+c", "+b"}, "a", {"b", "c"}},
        {"closing shows the next in order", {"+a", "+b", "+c", "-"}, "b", {"c"}},
        {"closing the last leaves nothing", {"+a", "-"}, std::nullopt, {}},
        {"once closed, the same text may come again", {"+a", "-", "+a"}, "a", {}},
        {"an empty text is a message too", {"+", "+"}, "", {}},
        {"a thousand failures keep eight waiting", many, "m0", firstEight},
    };
    for (const auto& c : cases) {
        AlertQueue queue;
        for (const auto& step : c.steps) {
            if (step == "-") {
                const auto next = queue.next();
                EXPECT_EQ(next, queue.shown()) << c.name;
            } else {
                // Read before add(), which itself fills an empty screen.
                const bool wasEmpty = !queue.shown();
                EXPECT_EQ(queue.add(step.substr(1)), wasEmpty) << c.name;
            }
        }
        EXPECT_EQ(queue.shown(), c.shown) << c.name;
        EXPECT_EQ(queue.waiting(), c.waiting) << c.name;
    }
}

} // namespace
} // namespace tavu
