#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <glib.h>

namespace tavu {

// When a task runs among the main loop's other work that is ready.
enum class Turn {
    next,         // with input and timers, before the window's next frame is drawn
    afterDrawing, // once input is handled and the window drawn
    last,         // after every other kind of work that is ready, this kind included
};

// Runs `task` once on the default main loop, from any thread. The task is destroyed after it
// ran, or with the main context if it never runs. Tasks of one kind run in the order they
// were posted.
void runLater(std::function<void()> task, Turn turn = Turn::next);

// Tasks posted by one owner on the main thread: those that have not run when the owner goes
// are dropped, so a task never reaches a freed owner.
class OwnedTasks {
  public:
    void post(std::function<void()> task, Turn turn = Turn::next);

    // `callback` wrapped so that it does nothing once the owner is gone: for callbacks handed
    // to objects that may outlive the owner.
    template <class... Arguments>
    std::function<void(Arguments...)> guard(std::function<void(Arguments...)> callback) const {
        return [alive = std::weak_ptr(alive_), callback = std::move(callback)](Arguments... args) {
            if (!alive.expired())
                callback(args...);
        };
    }

  private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// One pending wake-up on the main loop, cancelled when a new one starts or the owner goes.
class Timeout {
  public:
    Timeout() = default;
    Timeout(const Timeout&) = delete;
    Timeout& operator=(const Timeout&) = delete;
    ~Timeout() { cancel(); }

    void start(std::chrono::milliseconds delay, std::function<void()> task);
    void cancel();

  private:
    guint id_ = 0;
    std::function<void()> task_;
};

} // namespace tavu
