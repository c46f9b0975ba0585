#pragma once

#include "unique_handle.h"

#include <utility>

#include <glib-object.h>

namespace tavu {

// Owns one strong reference of a GObject.
template <class T> using GObjectPtr = UniquePtr<T, g_object_unref>;
using GErrorPtr = UniquePtr<GError, g_error_free>;
using GCharPtr = UniquePtr<char, g_free>;
using VariantPtr = UniquePtr<GVariant, g_variant_unref>;

// The GError a call may set, freed with the slot: `GErrorSlot error; call(..., error.out());`.
class GErrorSlot {
  public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() { g_clear_error(&error_); }

    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    const GError* get() const { return error_; }
    const char* message() const { return error_ ? error_->message : "unknown error"; }
    explicit operator bool() const { return error_ != nullptr; }

  private:
    GError* error_ = nullptr;
};

// The destroy notify of a C++ value handed to a C API as its data: `new T` in, deleteAs<T>.
template <class T> void deleteAs(gpointer data) {
    delete static_cast<T*>(data);
}

// Gives `object` a C++ value of its own under `key`, destroyed when the object is finalized;
// returns it. Its address stays the same for the object's life.
template <class T> T& attachValue(gpointer object, const char* key, T value) {
    auto* owned = new T(std::move(value));
    g_object_set_data_full(G_OBJECT(object), key, owned, deleteAs<T>);
    return *owned;
}

// The value attachValue gave `object` under `key`, or null.
template <class T> T* attachedValue(gpointer object, const char* key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

// Takes an extra reference to an object we do not own (sinking a floating one).
template <class T> GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

} // namespace tavu
