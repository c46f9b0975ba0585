/*
 * Starts a dbus-daemon, learns its address through a pipe and connects to it as a client. The
 * later requests, including those about name ownership, go through call() on that one connection.
 * The name queries turn a failed call into an empty string or false, so only a direct use of
 * call() with `problem` tells why it failed.
 */
#pragma once

#include "gobject_ptr.h"
#include "process.h"

#include <filesystem>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavu::test {

// A bus of the test's own: dbus-daemon started with the test's environment.
class PrivateBus {
  public:
    explicit PrivateBus(const std::filesystem::path& output) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        // The daemon is told to print its address to the pipe's write end; `keep` gives the child
        // that descriptor under the same number, so the number in the argument holds there too.
        daemon_ = Process({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--print-address=" + std::to_string(pipe[1])},
                          output, {.keep = pipe[1]});
        ::close(pipe[1]);
        char byte = 0;
        // Reads up to the newline that ends the address. As the parent's write end is closed by
        // now, a daemon that dies early ends the loop with end-of-file instead of blocking it.
        while (::read(pipe[0], &byte, 1) == 1 && byte != '\n')
            address_ += byte;
        ::close(pipe[0]);
        GErrorSlot error;
        connection_.reset(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        if (!connection_)
            ADD_FAILURE() << "no private bus: " << error.message();
    }

    const std::string& address() const { return address_; }
    GDBusConnection* connection() const { return connection_.get(); }

    // A method's reply, or null (with the error in `problem`) when it failed.
    VariantPtr call(const char* name, const char* path, const char* interface, const char* method,
                    GVariant* parameters, std::string* problem = nullptr) const {
        GErrorSlot error;
        // No reply type is demanded, so callers must unpack with the signature the method really
        // returns. A floating `parameters` is consumed by the call.
        VariantPtr reply(g_dbus_connection_call_sync(
            connection_.get(), name, path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, error.out()));
        if (!reply && problem)
            *problem = error.message();
        return reply;
    }
    // Takes `name` for the test's connection, from its owner when that allows it (as any
    // program on the bus may try); true when the test's connection owns it then.
    bool takeName(const char* name) const {
        // Without the do-not-queue flag, a refused request waits in the bus's queue: the reply is
        // then 2 and the result false, yet the name may pass to this connection later.
        constexpr guint32 kAllowReplacement = 1, kReplaceExisting = 2, kPrimaryOwner = 1;
        const auto reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "RequestName", g_variant_new("(su)", name, kAllowReplacement | kReplaceExisting));
        guint32 result = 0;
        if (reply)
            g_variant_get(reply.get(), "(u)", &result);
        return result == kPrimaryOwner;
    }
    std::string owner(const char* name) const {
        const auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name));
        const char* owner = nullptr;
        // "&s" borrows the string from `reply`; the returned std::string is copied from it before
        // `reply` is released.
        if (reply)
            g_variant_get(reply.get(), "(&s)", &owner);
        return owner ? owner : "";
    }
    bool hasOwner(const char* name) const {
        const auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
        // "b" writes a gboolean, which is an int, so a C++ bool would be too small a target.
        gboolean owned = FALSE;
        if (reply)
            g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

  private:
    // Declared before connection_, so on destruction the connection is released first.
    Process daemon_;
    std::string address_;
    GObjectPtr<GDBusConnection> connection_;
};

} // namespace tavu::test
