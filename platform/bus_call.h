#pragma once

#include "gobject_ptr.h"

#include <functional>

#include <gio/gio.h>

namespace tavu {

// Calls a method on `bus` without starting its service; `done` gets the reply, or null and the
// error, on the main loop.
using BusReply = std::function<void(GVariant* reply, const GError* error)>;
void callBus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
             const char* method, GVariant* parameters, BusReply done);

} // namespace tavu
