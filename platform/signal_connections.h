#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include <glib-object.h>

namespace tavu {

// The signal handlers one owner connects, disconnected when the owner goes: a handler never
// runs on a freed owner. The handler is a plain function whose last parameter is the typed
// owner, so a wrong owner cannot compile:
//
//     connections_.connect(webView, "load-changed",
//                          +[](WebKitWebView*, WebKitLoadEvent event, WorkspaceViewController*
//                          self) {
//                              self->loadChanged(event);
//                          },
//                          this);
//
// Declare the member after everything the handlers use, so that it goes first. Objects that
// die before the owner need nothing: their handlers go with them.
// The handler's last parameter, the object it is given.
template <class... Parameters>
using HandlerOwner = std::tuple_element_t<sizeof...(Parameters) - 1, std::tuple<Parameters...>>;

// Connects a typed handler whose owner is kept alive by `instance` itself (its data, freed with
// it), so the handler cannot outlive what it is given. For any other owner use
// SignalConnections.
template <class Return, class... Parameters>
gulong connectSignal(gpointer instance, const char* signal, Return (*handler)(Parameters...),
                     HandlerOwner<Parameters...> owner, GConnectFlags flags = G_CONNECT_DEFAULT) {
    static_assert(sizeof...(Parameters) >= 2, "the handler takes the instance and the owner");
    return g_signal_connect_data(instance, signal, G_CALLBACK(handler),
                                 static_cast<gpointer>(owner), nullptr, flags);
}

// Connects a typed handler whose owner is a GObject: GLib disconnects it when the owner is
// finalized, so it never runs on a freed owner.
template <class Return, class... Parameters>
gulong connectSignalWhileAlive(gpointer instance, const char* signal,
                               Return (*handler)(Parameters...),
                               HandlerOwner<Parameters...> owner) {
    static_assert(sizeof...(Parameters) >= 2, "the handler takes the instance and the owner");
    return g_signal_connect_object(instance, signal, G_CALLBACK(handler), owner, G_CONNECT_DEFAULT);
}

class SignalConnections {
  public:
    SignalConnections() = default;
    SignalConnections(const SignalConnections&) = delete;
    SignalConnections& operator=(const SignalConnections&) = delete;
    ~SignalConnections() { disconnectAll(); }

    template <class Return, class... Parameters>
    void connect(gpointer instance, const char* signal, Return (*handler)(Parameters...),
                 HandlerOwner<Parameters...> owner, GConnectFlags flags = G_CONNECT_DEFAULT) {
        add(instance, connectSignal(instance, signal, handler, owner, flags));
    }

    // Disconnects every handler whose object still exists.
    void disconnectAll();

  private:
    struct Handler {
        GWeakRef object; // registered by address: a Handler never moves
        gulong id;
    };
    void add(gpointer instance, gulong id);

    std::vector<std::unique_ptr<Handler>> handlers_;
};

} // namespace tavu
