#pragma once

// Owning handles for the GLib and GObject values the backends hold, so each
// one is released exactly once on every path.

#include <glib-object.h>

#include <memory>

namespace murmo::glib {

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct StringDeleter {
    void operator()(char* text) const { g_free(text); }
};
struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
// A list that holds a reference to each of its objects.
struct ObjectListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

template <class T>
using Object = std::unique_ptr<T, ObjectDeleter>;
using Variant = std::unique_ptr<GVariant, VariantDeleter>;
using Error = std::unique_ptr<GError, ErrorDeleter>;
using String = std::unique_ptr<char, StringDeleter>;
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;
using ObjectList = std::unique_ptr<GList, ObjectListDeleter>;

// Takes a floating or full reference as the caller's own.
inline Variant adoptVariant(GVariant* value) { return Variant(value ? g_variant_ref_sink(value) : nullptr); }

}  // namespace murmo::glib
