#pragma once
// GTK and WebKitGTK for the shell's own files. Their type-check macros
// (G_OBJECT, GTK_WINDOW, G_CALLBACK) expand to C casts in our code; the
// warning about those is switched off for the files that include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#pragma GCC diagnostic ignored "-Wold-style-cast"
