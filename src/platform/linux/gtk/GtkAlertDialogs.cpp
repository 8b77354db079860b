#include "platform/linux/gtk/GtkAlertDialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/linux/gtk/GtkOwnLabels.h"

namespace murmo {

namespace {

GtkMessageType messageType(AlertStyle style) {
    switch (style) {
        case AlertStyle::informational: return GTK_MESSAGE_INFO;
        case AlertStyle::warning: return GTK_MESSAGE_WARNING;
        case AlertStyle::critical: return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_WARNING;
}

// An alert that brings no buttons shows the toolkit's own single one.
std::size_t shownButtonCount(const AlertRequest& request) {
    return request.buttons.empty() ? 1 : request.buttons.size();
}

std::optional<std::size_t> cancelButtonOf(const AlertRequest& request) {
    if (request.cancelButton && *request.cancelButton < request.buttons.size()) return request.cancelButton;
    return std::nullopt;
}

void addButton(GtkDialog* dialog, GtkWidget* widget, const std::string& name, std::size_t index) {
    // GTK 4.8 names a button by its label twice over unless told its name.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
    gtk_dialog_add_action_widget(dialog, widget, static_cast<int>(alertResponseForButton(index)));
}

void addRequestedButton(GtkDialog* dialog, const AlertButton& button, std::size_t index) {
    // A plain label: a title is text, never a mnemonic.
    GtkWidget* widget = gtk_button_new_with_label(button.title.c_str());
    if (index == 0 && button.destructive) gtk_widget_add_css_class(widget, "destructive-action");
    addButton(dialog, widget, button.title, index);
}

// GTK's own "_OK", in the session's language and with its mnemonic.
void addToolkitOkButton(GtkDialog* dialog) {
    const auto label = gtkOwnLabel("_OK");
    GtkWidget* widget = gtk_button_new_with_mnemonic(label.c_str());
    // A mnemonic button is also labelled by its label widget, which GTK 4.8
    // adds to the name it is given.
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    addButton(dialog, widget, withoutMnemonic(label), 0);
}

GtkWidget* buildDialog(const AlertRequest& request, GtkWindow* parent) {
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | (parent ? GTK_DIALOG_DESTROY_WITH_PARENT : 0));
    GtkWidget* dialog = gtk_message_dialog_new(parent, flags, messageType(request.style), GTK_BUTTONS_NONE, "%s",
                                               request.messageText.c_str());
    if (!request.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.informativeText.c_str());
    }
    for (std::size_t index = 0; index < request.buttons.size(); ++index) {
        addRequestedButton(GTK_DIALOG(dialog), request.buttons[index], index);
    }
    if (request.buttons.empty()) addToolkitOkButton(GTK_DIALOG(dialog));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(kAlertFirstButtonReturn));
    return dialog;
}

}  // namespace

struct GtkAlertDialogs::OpenDialog {
    GtkAlertDialogs* owner = nullptr;
    GtkWidget* dialog = nullptr;
    std::size_t buttonCount = 0;
    std::optional<std::size_t> cancelButton;
    AlertCompletion completion;
    gulong responseHandler = 0;
    gulong closeHandler = 0;
    gulong destroyHandler = 0;

    void disconnect() const {
        g_signal_handler_disconnect(dialog, responseHandler);
        g_signal_handler_disconnect(dialog, closeHandler);
        g_signal_handler_disconnect(dialog, destroyHandler);
    }
};

GtkAlertDialogs::GtkAlertDialogs(MainLoop& loop) : loop_(loop) {}

GtkAlertDialogs::~GtkAlertDialogs() {
    *alive_ = false;
    while (!open_.empty()) {
        const auto dialog = release(*open_.front());
        gtk_window_destroy(GTK_WINDOW(dialog->dialog));
    }
}

void GtkAlertDialogs::present(const AlertRequest& request, GtkWindow* parent, AlertCompletion completion) {
    auto open = std::make_unique<OpenDialog>();
    open->owner = this;
    open->dialog = buildDialog(request, parent);
    open->buttonCount = shownButtonCount(request);
    open->cancelButton = cancelButtonOf(request);
    open->completion = std::move(completion);
    open->responseHandler = g_signal_connect(open->dialog, "response", G_CALLBACK(onResponse), open.get());
    open->closeHandler = g_signal_connect(open->dialog, "close-request", G_CALLBACK(onCloseRequest), open.get());
    open->destroyHandler = g_signal_connect(open->dialog, "destroy", G_CALLBACK(onDestroy), open.get());
    GtkWidget* dialog = open->dialog;
    open_.push_back(std::move(open));
    gtk_window_present(GTK_WINDOW(dialog));
}

void GtkAlertDialogs::onResponse(GtkWindow*, int response, OpenDialog* open) {
    const auto index = static_cast<long>(response) - kAlertFirstButtonReturn;
    if (index >= 0 && static_cast<std::size_t>(index) < open->buttonCount) {
        open->owner->answer(*open, static_cast<std::size_t>(index));
    } else if (open->cancelButton) {
        // Any other response is the dialog being dismissed (GTK's -4).
        open->owner->answer(*open, *open->cancelButton);
    }
}

int GtkAlertDialogs::onCloseRequest(GtkWindow*, OpenDialog* open) {
    // Escape and the window manager's close both come here; handled either
    // way, so GTK never dismisses the dialog without a button.
    if (open->cancelButton) open->owner->answer(*open, *open->cancelButton);
    return TRUE;
}

void GtkAlertDialogs::onDestroy(GtkWindow*, OpenDialog* open) {
    // Gone with its parent window: the completion goes unanswered.
    open->owner->release(*open);
}

void GtkAlertDialogs::answer(OpenDialog& open, std::size_t button) {
    const auto released = release(open);
    gtk_window_destroy(GTK_WINDOW(released->dialog));
    loop_.post([alive = std::weak_ptr<bool>(alive_), completion = std::move(released->completion),
                response = alertResponseForButton(button)] {
        const auto owner = alive.lock();
        if (owner && *owner && completion) completion(response);
    });
}

std::unique_ptr<GtkAlertDialogs::OpenDialog> GtkAlertDialogs::release(OpenDialog& open) {
    open.disconnect();
    const auto found = std::ranges::find_if(open_, [&](const auto& entry) { return entry.get() == &open; });
    auto released = std::move(*found);
    open_.erase(found);
    return released;
}

}  // namespace murmo
