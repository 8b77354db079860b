#pragma once

// Another program's top-level windows as the window manager lists them, and
// the requests a pager sends about them. Owns its own connection.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11HUDScreens.h"
#include "runtime/Error.h"

namespace murmo::testing {

class XClientWindows {
public:
    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached.
    static Result<std::unique_ptr<XClientWindows>> open(const std::string& displayName = {});

    // The managed windows (_NET_CLIENT_LIST) of process `pid` (_NET_WM_PID)
    // titled `title` (_NET_WM_NAME); a window the manager does not list (an
    // unmapped one) is not among them.
    std::vector<unsigned long> managedWindows(pid_t pid, const std::string& title);

    // The viewable override-redirect top-level windows of process `pid`
    // (_NET_WM_PID): what it shows past the window manager (panels, bars).
    std::vector<unsigned long> viewableOverlays(pid_t pid);
    // The override-redirect top-level windows titled `title` (_NET_WM_NAME,
    // else WM_NAME), mapped or not.
    std::vector<unsigned long> overlaysTitled(const std::string& title);
    // `window`'s place on the root while it is viewable; nothing while it is
    // unmapped, under an unmapped parent, or gone.
    std::optional<X11PixelRect> viewableArea(unsigned long window);

    // Asks the window manager to close `window`, as a pager does for the user
    // (_NET_CLOSE_WINDOW); returns once the server has the request.
    void requestClose(unsigned long window);

private:
    // The override-redirect children of the root that `keep` accepts.
    std::vector<unsigned long> overlays(const std::function<bool(unsigned long window, bool viewable)>& keep);

    explicit XClientWindows(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<X11Connection> connection_;
};

}  // namespace murmo::testing
