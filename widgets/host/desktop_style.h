#pragma once

#include "gobject_ptr.h"

#include <functional>

#include <gio/gio.h>

namespace tavu {

// Whether the desktop prefers a dark style: the freedesktop settings portal's
// org.freedesktop.appearance color-scheme (GNOME, KDE Plasma and others answer it), or without a
// portal GNOME's own setting (org.gnome.desktop.interface color-scheme). `changed` runs on the
// main loop when the preference changes while this lives. Nothing but what these two say: a
// small reader instead of a toolkit, so the widgets' program stays small.
class DesktopStyle {
  public:
    explicit DesktopStyle(std::function<void()> changed);
    ~DesktopStyle();
    DesktopStyle(const DesktopStyle&) = delete;
    DesktopStyle& operator=(const DesktopStyle&) = delete;

    bool dark() const { return dark_; }

  private:
    void update(bool dark);
    bool readPortal();
    void watchSettings();

    std::function<void()> changed_;
    bool dark_ = false;
    GObjectPtr<GDBusConnection> bus_;
    guint portalSignal_ = 0;
    GObjectPtr<GSettings> settings_;
    gulong settingsSignal_ = 0;
};

} // namespace tavu
