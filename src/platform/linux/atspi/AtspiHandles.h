#pragma once

// The accessibility backend's names for the GLib handles it holds, with the
// GIO and D-Bus declarations its users need beside them.

#include <gio/gio.h>

#include "runtime/glib/GLibHandles.h"

namespace murmo::atspi_handles {

using glib::adoptVariant;
using glib::Error;
using glib::Object;
using glib::String;
using glib::Variant;

}  // namespace murmo::atspi_handles
