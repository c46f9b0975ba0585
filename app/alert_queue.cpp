/*
 * Decides whether an alert shows now, waits or is dropped. shown_ stays set until next() finds
 * nothing waiting, so each closed alert must be followed by next().
 */
#include "alert_queue.h"

#include <algorithm>

namespace tavu {

bool AlertQueue::add(std::string text) {
    if (!shown_) {
        shown_ = std::move(text);
        return true;
    }
    if (*shown_ != text && waiting_.size() < kMostWaiting &&
        std::ranges::find(waiting_, text) == waiting_.end())
        waiting_.push_back(std::move(text));
    return false;
}

std::optional<std::string> AlertQueue::next() {
    if (waiting_.empty()) {
        shown_.reset();
        return std::nullopt;
    }
    shown_.emplace(std::move(waiting_.front()));
    waiting_.pop_front();
    return shown_;
}

} // namespace tavu
