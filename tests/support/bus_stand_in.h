#pragma once

// A desktop service that cannot run here (a session manager, a notification server), stood in
// for on a bus: it owns the service's name and answers the interface `xml` at `path` with
// `answer`. Served on a thread and a bus connection of its own, so that a program's calls are
// answered while the test waits on something else.
#include "gobject_ptr.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace tavu::test {

class BusStandIn {
  public:
    // Runs on the stand-in's thread for each call: the reply's body (null: no values).
    using Answer = std::function<GVariant*(const char* method, GVariant* parameters)>;

    BusStandIn(const std::string& bus, const char* name, const char* path, const char* xml,
               Answer answer)
        : answer_(std::move(answer)), thread_([=, this] { serve(bus, name, path, xml); }) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~BusStandIn() {
        g_main_context_invoke(
            context_.get(),
            +[](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get());
        thread_.join();
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    // Whether it owns the service's name.
    bool owned() const { return owned_; }

    // Emits `signal` of `interface` from the service's object, to everyone on the bus.
    void emit(const char* interface, const char* signal, GVariant* parameters) {
        std::unique_lock lock(mutex_);
        if (connection_)
            g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), interface,
                                          signal, parameters, nullptr);
    }

  private:
    void serve(const std::string& bus, const char* name, const char* path, const char* xml) {
        g_main_context_push_thread_default(context_.get());
        GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
            bus.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        const UniquePtr<GDBusNodeInfo, g_dbus_node_info_unref> node(
            g_dbus_node_info_new_for_xml(xml, nullptr));
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                g_dbus_method_invocation_return_value(
                    invocation, static_cast<BusStandIn*>(self)->answer_(method, parameters));
            },
            nullptr,
            nullptr,
            {}};
        if (connection && node)
            g_dbus_connection_register_object(connection.get(), path, node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
        constexpr guint32 kDoNotQueue = 4;
        const VariantPtr reply(
            connection ? g_dbus_connection_call_sync(
                             connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "RequestName",
                             g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                       : nullptr);
        guint32 result = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &result);
        owned_ = result == 1;
        {
            const std::lock_guard lock(mutex_);
            connection_ = std::move(connection);
            path_ = path;
            started_ = true;
        }
        ready_.notify_all();
        g_main_loop_run(loop_.get());
        const std::lock_guard lock(mutex_);
        connection_.reset();
        g_main_context_pop_thread_default(context_.get());
    }

    Answer answer_;
    UniquePtr<GMainContext, g_main_context_unref> context_{g_main_context_new()};
    UniquePtr<GMainLoop, g_main_loop_unref> loop_{g_main_loop_new(context_.get(), FALSE)};
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;                   // guarded by mutex_
    GObjectPtr<GDBusConnection> connection_; // guarded by mutex_
    std::string path_;                       // guarded by mutex_
    std::atomic<bool> owned_ = false;
    std::thread thread_; // last: started once the rest exists
};

} // namespace tavu::test
