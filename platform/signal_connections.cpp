#include "signal_connections.h"

namespace tavu {

void SignalConnections::add(gpointer instance, gulong id) {
    if (id == 0)
        return; // an unknown signal: GLib has said so
    // Handlers of objects that have gone meanwhile (a button replaced, a gesture removed) are
    // dropped, so an owner that connects again and again keeps a short list.
    std::erase_if(handlers_, [](const std::unique_ptr<Handler>& handler) {
        gpointer object = g_weak_ref_get(&handler->object);
        if (object) {
            g_object_unref(object);
            return false;
        }
        g_weak_ref_clear(&handler->object);
        return true;
    });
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
