#pragma once

// Another program's top-level windows as the window manager lists them, and
// the requests a pager sends about them. Owns its own connection.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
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

    // Asks the window manager to close `window`, as a pager does for the user
    // (_NET_CLOSE_WINDOW); returns once the server has the request.
    void requestClose(unsigned long window);

private:
    explicit XClientWindows(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<X11Connection> connection_;
};

}  // namespace murmo::testing
