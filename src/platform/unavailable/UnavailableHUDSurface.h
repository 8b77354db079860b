#pragma once

// The HUD's surface where no panel can be shown (no X11 display for GTK): it
// has no screens, never shows anything and reports the panel hidden, so the
// HUD's controller runs its modes without a picture. The frame and alpha it
// is given are kept and reported back; an animation ends at once at its
// target, its completion running once on the loop after its duration, as a
// shown panel's would. The first request to show the panel gives a notice
// on the log with why; later ones are quiet.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/HUDSurface.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"

namespace murmo {

class UnavailableHUDSurface final : public HUDSurface {
public:
    // `reason`: why there is no panel, for the notice. Without a sink the
    // notice goes to standard error.
    UnavailableHUDSurface(MainLoop& loop, std::string reason, std::shared_ptr<LogSink> sink = nullptr);

    std::vector<HUDScreen> screens() override { return {}; }
    std::optional<HUDScreen> mainScreen() override { return std::nullopt; }
    ObserverHandle observeScreenChanges(std::function<void()>) override { return {}; }
    HUDPoint pointerLocation() override { return {}; }

    HUDRect panelFrame() override { return frame_; }
    double panelAlpha() override { return alpha_; }
    void setPanelFrame(const HUDRect& frame) override { frame_ = frame; }
    void setPanelAlpha(double alpha) override { alpha_ = alpha; }
    void animatePanel(const HUDPanelAnimation& animation, std::function<void()> completion) override;
    void orderFront() override;
    void orderOut() override {}
    bool isPanelVisible() override { return false; }
    std::optional<HUDScreen> panelScreen() override { return std::nullopt; }
    void setClickThrough(bool) override {}
    void setPanelAppearance(HUDPanelAppearance appearance) override { appearance_ = appearance; }
    bool isEffectiveAppearanceDark() override { return appearance_ == HUDPanelAppearance::dark; }
    ObserverHandle observeEffectiveAppearance(std::function<void()>) override { return {}; }
    void setPanelInput(HUDPanelInput) override {}
    void offerPrimarySelection(const std::string&) override {}
    void clearPrimarySelection() override {}

    // Nothing is drawn, so the scene is never asked.
    void setScene(std::function<HUDDisplayList(MonotonicTime)>) override {}
    void setNeedsDisplay() override {}

    bool canMonitorMouseDowns() override { return false; }
    ObserverHandle monitorMouseDowns(std::function<void(const HUDMouseDown&)>) override { return {}; }

    bool canAnnounce() override { return false; }
    void announce(const std::string&, int) override {}
    void setAccessibleContent(HUDAccessibleContent) override {}
    HUDDisplayOptions displayOptions() override { return {}; }
    ObserverHandle observeDisplayOptions(std::function<void()>) override { return {}; }

private:
    MainLoop& loop_;
    Logger log_;
    std::string reason_;
    bool said_ = false;
    HUDRect frame_{};
    double alpha_ = 1;
    HUDPanelAppearance appearance_ = HUDPanelAppearance::system;
    std::map<std::uint64_t, Timer> completions_;
    std::uint64_t nextCompletion_ = 0;
};

}  // namespace murmo
