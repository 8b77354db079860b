#pragma once

// A text view's text as the GTK test applications read, replace and select
// it; GTK 3 and GTK 4 share this part of their API.

#include <gtk/gtk.h>

#include <string>

namespace murmo::testing::gtk_text_buffer {

inline GtkTextBuffer* of(GtkWidget* view) { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)); }

inline std::string text(GtkWidget* view) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(of(view), &start, &end);
    char* text = gtk_text_buffer_get_text(of(view), &start, &end, TRUE);
    std::string copy(text);
    g_free(text);
    return copy;
}

inline void setText(GtkWidget* view, const std::string& text) { gtk_text_buffer_set_text(of(view), text.c_str(), -1); }

// Selects characters [start, end), the caret (the insert mark) at the end.
inline void select(GtkWidget* view, int start, int end) {
    GtkTextIter from;
    GtkTextIter to;
    gtk_text_buffer_get_iter_at_offset(of(view), &from, start);
    gtk_text_buffer_get_iter_at_offset(of(view), &to, end);
    gtk_text_buffer_select_range(of(view), &to, &from);
}

}  // namespace murmo::testing::gtk_text_buffer
