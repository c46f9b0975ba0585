/*
 * Starts an asynchronous D-Bus call and passes its outcome to `done`. The callback moves to the
 * heap to outlive this function, and the completion lambda frees it after use. Reply and error are
 * released there too, so `done` must not keep either pointer.
 */
#include "bus_call.h"

#include "gobject_ptr.h"

#include <memory>

namespace tavu {

void callBus(GDBusConnection* bus, const char* name, const char* path, const char* interface,
             const char* method, GVariant* parameters, BusReply done) {
    g_dbus_connection_call(
        bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        -1, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<BusReply> done(static_cast<BusReply*>(data));
            GErrorSlot error;
            const VariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, error.out()));
            (*done)(reply.get(), error.get());
        },
        new BusReply(std::move(done)));
}

} // namespace tavu
