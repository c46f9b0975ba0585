#pragma once

#include "unique_handle.h"

#include <glib-object.h>

namespace tavu {

// Owns one strong reference of a GObject.
template <class T> using GObjectPtr = UniquePtr<T, g_object_unref>;
using GErrorPtr = UniquePtr<GError, g_error_free>;
using GCharPtr = UniquePtr<char, g_free>;

// Takes an extra reference to an object we do not own (sinking a floating one).
template <class T> GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

} // namespace tavu
