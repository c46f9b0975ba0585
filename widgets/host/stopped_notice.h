#pragma once

#include "main_loop.h"

#include <chrono>
#include <functional>

#include <gio/gio.h>

namespace tavu {

// Where the desktop's helper starts widgets that ended unasked again through the bus (KWin's
// script), it stops after their third end within a minute and starts the program only to say
// so: the application's action kReport shows one notification with 重试, which starts the
// widgets in this process. The program stays while the notification may still be answered.
class StoppedNotice {
  public:
    static constexpr char kReport[] = "report-stopped";
    static constexpr char kRetry[] = "retry-widgets";
    static constexpr char kTitle[] = "桌面小组件多次意外退出";
    static constexpr std::chrono::hours kAnswerable{1};

    // `retry` starts the widgets.
    StoppedNotice(GApplication* application, std::function<void()> retry);
    ~StoppedNotice();
    StoppedNotice(const StoppedNotice&) = delete;
    StoppedNotice& operator=(const StoppedNotice&) = delete;

  private:
    void report();
    void retried();
    void release();

    GApplication* application_; // owns this (the program's state)
    std::function<void()> retry_;
    bool held_ = false;
    Timeout answerable_;
};

} // namespace tavu
