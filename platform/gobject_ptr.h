#pragma once

#include "unique_handle.h"

#include <glib-object.h>

namespace tavu {

// Owns one strong reference of a GObject.
template <class T> using GObjectPtr = UniquePtr<T, g_object_unref>;
using GErrorPtr = UniquePtr<GError, g_error_free>;
using GCharPtr = UniquePtr<char, g_free>;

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

// Takes an extra reference to an object we do not own (sinking a floating one).
template <class T> GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

} // namespace tavu
