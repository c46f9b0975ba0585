#pragma once

#include "unique_handle.h"

#include <thread>

#include <gdk/gdk.h>

namespace tavu {

// Ends the program when the other end closes its display's connection (the compositor or X
// server is gone), also while the toolkit is inside a call of its own that never comes back to
// the main loop: GTK waits for a new window's first configure in a loop that spins at full
// speed once the compositor has gone. Where the toolkit ends the program itself, it does so
// first; this watch ends it a second later with a message in the log.
class DisplayWatch {
  public:
    explicit DisplayWatch(GdkDisplay* display);
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

  private:
    UniqueFd connection_; // our own descriptor of the display's socket
    UniqueFd stop_;       // an eventfd: written when the watch ends
    std::thread thread_;
};

} // namespace tavu
