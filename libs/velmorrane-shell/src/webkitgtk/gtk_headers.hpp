// The GTK and WebKit headers. Their macros (GTK_WINDOW, G_CALLBACK, ...) cast
// the old way and convert between integer types, so those warnings stay off
// for the rest of a file that includes this one.
#pragma once

#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
