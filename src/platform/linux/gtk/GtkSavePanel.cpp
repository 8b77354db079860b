#include "platform/linux/gtk/GtkSavePanel.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/gtk/GtkOwnLabels.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

namespace {

glib::Object<GtkFileFilter> filterFor(SaveContentType type) {
    glib::Object<GtkFileFilter> filter(gtk_file_filter_new());
    switch (type) {
        case SaveContentType::plainText:
            gtk_file_filter_set_name(filter.get(), "Plain Text");
            gtk_file_filter_add_mime_type(filter.get(), "text/plain");
            gtk_file_filter_add_suffix(filter.get(), "txt");
            break;
        case SaveContentType::json:
            gtk_file_filter_set_name(filter.get(), "JSON");
            gtk_file_filter_add_mime_type(filter.get(), "application/json");
            gtk_file_filter_add_suffix(filter.get(), "json");
            break;
    }
    return filter;
}

// The chosen file's local path; none for a location without one.
std::optional<std::filesystem::path> chosenPath(GtkFileChooser* chooser) {
    const glib::Object<GFile> file(gtk_file_chooser_get_file(chooser));
    if (!file) return std::nullopt;
    const glib::String path(g_file_get_path(file.get()));
    if (!path) return std::nullopt;
    return std::filesystem::path(std::string(path.get()));
}

}  // namespace

struct GtkSavePanel::OpenPanel {
    GtkSavePanel* owner = nullptr;
    glib::Object<GtkFileChooserNative> chooser;
    SavePanelCompletion completion;
    gulong responseHandler = 0;
};

GtkSavePanel::GtkSavePanel(MainLoop& loop, ParentWindowProvider parentWindow)
    : loop_(loop), parentWindow_(std::move(parentWindow)) {}

GtkSavePanel::~GtkSavePanel() {
    *alive_ = false;
    while (!open_.empty()) {
        const auto panel = release(*open_.front());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(panel->chooser.get()));
    }
}

GtkWindow* GtkSavePanel::parentFor(const SavePanelRequest& request) const {
    if (request.freeStanding || !parentWindow_) return nullptr;
    return parentWindow_();
}

void GtkSavePanel::beginSavePanel(const SavePanelRequest& request, SavePanelCompletion completion) {
    GtkWindow* parent = parentFor(request);
    auto open = std::make_unique<OpenPanel>();
    open->owner = this;
    // Titled and labelled in GTK's own words, in the session's language.
    const auto save = gtkOwnLabel("_Save");
    const auto cancel = gtkOwnLabel("_Cancel");
    open->chooser.reset(gtk_file_chooser_native_new(withoutMnemonic(save).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    save.c_str(), cancel.c_str()));
    auto* chooser = GTK_FILE_CHOOSER(open->chooser.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->chooser.get()), parent != nullptr);
    gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
    gtk_file_chooser_add_filter(chooser, filterFor(request.contentType).get());
    gtk_file_chooser_set_create_folders(chooser, request.canCreateFolders);
    open->completion = std::move(completion);
    open->responseHandler = g_signal_connect(open->chooser.get(), "response", G_CALLBACK(onResponse), open.get());
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(open->chooser.get());
    open_.push_back(std::move(open));
    gtk_native_dialog_show(dialog);
}

void GtkSavePanel::onResponse(void* chooser, int response, OpenPanel* open) {
    auto location = response == GTK_RESPONSE_ACCEPT ? chosenPath(GTK_FILE_CHOOSER(chooser))
                                                    : std::optional<std::filesystem::path>{};
    GtkSavePanel& owner = *open->owner;
    // Keeps the chooser alive until its signal emission is over.
    const auto released = owner.release(*open);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(released->chooser.get()));
    owner.loop_.post([alive = std::weak_ptr<bool>(owner.alive_), completion = std::move(released->completion),
                      location = std::move(location)]() mutable {
        const auto living = alive.lock();
        if (living && *living && completion) completion(std::move(location));
    });
}

std::unique_ptr<GtkSavePanel::OpenPanel> GtkSavePanel::release(OpenPanel& open) {
    g_signal_handler_disconnect(open.chooser.get(), open.responseHandler);
    const auto found = std::ranges::find_if(open_, [&](const auto& entry) { return entry.get() == &open; });
    auto released = std::move(*found);
    open_.erase(found);
    return released;
}

}  // namespace murmo
