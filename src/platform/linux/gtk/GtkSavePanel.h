#pragma once

// The SavePanel port on GTK: each panel a GtkFileChooserNative in save mode
// (GTK's own file chooser dialog unless a portal is in use) with the
// suggested name in its name field, one filter for the content type and the
// request's folder creation switch. A panel that is not free-standing is
// modal to the window the parent provider gives at that moment (none when it
// gives null); a free-standing one has no parent.
//
// Several panels may be open at once. Each completion runs once, posted on
// the loop after its panel closed: the chosen file's local path, or none for
// a cancel, a dismissal or a location with no local path. Destroying the
// backend closes its open panels and drops their completions, posted ones
// included. Main thread only, with GTK initialised (GtkDisplay).

#include <functional>
#include <list>
#include <memory>

#include "platform/SavePanel.h"
#include "runtime/MainLoop.h"

using GtkWindow = struct _GtkWindow;

namespace murmo {

class GtkSavePanel final : public SavePanel {
public:
    // The window a panel that is not free-standing attaches to.
    using ParentWindowProvider = std::function<GtkWindow*()>;

    explicit GtkSavePanel(MainLoop& loop, ParentWindowProvider parentWindow = {});
    ~GtkSavePanel() override;
    GtkSavePanel(const GtkSavePanel&) = delete;
    GtkSavePanel& operator=(const GtkSavePanel&) = delete;

    void beginSavePanel(const SavePanelRequest& request, SavePanelCompletion completion) override;

    // How many panels are open.
    std::size_t openCount() const { return open_.size(); }

private:
    struct OpenPanel;

    static void onResponse(void* chooser, int response, OpenPanel* open);
    GtkWindow* parentFor(const SavePanelRequest& request) const;
    std::unique_ptr<OpenPanel> release(OpenPanel& open);

    MainLoop& loop_;
    ParentWindowProvider parentWindow_;
    std::list<std::unique_ptr<OpenPanel>> open_;
    // Posted completions run only while this lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmo
