#include "signal_connections.h"

namespace tavu {

void SignalConnections::add(gpointer instance, gulong id) {
    if (id == 0)
        return; // an unknown signal: GLib has said so
    auto handler = std::make_unique<Handler>();
    g_weak_ref_init(&handler->object, instance);
    handler->id = id;
    handlers_.push_back(std::move(handler));
}

void SignalConnections::disconnectAll() {
    for (const auto& handler : handlers_) {
        if (gpointer object = g_weak_ref_get(&handler->object)) {
            if (g_signal_handler_is_connected(object, handler->id))
                g_signal_handler_disconnect(object, handler->id);
            g_object_unref(object);
        }
        g_weak_ref_clear(&handler->object);
    }
    handlers_.clear();
}

} // namespace tavu
