#pragma once

// The HUD's panel on GTK 4's X11 display: an X window of its own
// (X11PanelWindow), override-redirect from its creation, so the window
// manager never manages, focuses or activates it, raised at every orderFront
// and, while it shows, put back above any managed window that rises over it
// (X11PanelStacking), never above another override-redirect window.
// Its pictures are the scene's display list painted by CairoHUDPainter and put
// straight into the window; events reach it through GDK's event stream.
//
// Why not a GTK window: GDK takes any toplevel it made for a managed one and
// keeps its own account of the size; resized by us, such a window was at times
// never drawn again after it grew (measured: its frame clock ran no phase until
// the next size change). No toolkit keeps a size for this window.
//
// Frames: the scene is asked for a picture when the panel is shown or
// exposed, after setNeedsDisplay, when the compositing changes, and on each
// tick (kHUDFrameInterval, on the loop's aligned instants) while the frame
// animates or the last list said it is animating. While ticks run, a picture
// asked for waits for the next tick, so requests and animation share one
// picture a frame; the waveform's ticks fall on the same instants, so the
// loop wakes once a frame for both. A shown panel with nothing animating
// schedules no tick and draws nothing; a hidden one draws nothing.
// A panel coming into view is drawn before the loop next waits (not on the
// next tick), its window mapped in the same flush as its picture.
// A frame paints and puts only what changed since the last picture put
// (changedAreas: while the user speaks, the waveform's bars and the ring),
// the rest of the window kept; a picture put after the window was shown,
// resized or exposed, or the scale or the compositing changed, is whole.
//
// Scale: points map to X pixels by the toolkit's window scale and the text
// grows by its text resolution (GtkDisplayScale), both followed while the
// panel shows; frames, pictures and the points of clicks all use them.
//
// Frame and alpha: presented values follow the port's animation tracks at the
// loop clock's time; each tick moves the window with one XMoveResizeWindow.
// Global points convert to X pixels in X11HUDCoordinates only.
//
// Alpha: with a compositing manager (the _NET_WM_CM_S<n> selection has an
// owner, watched live) the panel blends per pixel and the window's
// opacity (_NET_WM_WINDOW_OPACITY) is the presented alpha. Without one
// nothing can blend: the window's bounding shape is the painted picture's
// pixels at least half covered (hard edges, clear corners), taken from each
// whole picture and kept by a frame that puts only what changed, any alpha above
// zero shows the panel fully opaque and zero hides it, so a fade is a show
// or a hide; panelAlpha() still reports the model's value. A compositing
// manager coming or going while the panel shows switches at once.
//
// Click-through is an empty input shape. Hover is reported only while the
// panel takes clicks (X sends no crossing events to an empty input shape).
// The pointer is read through XInput 2 (X11PanelPointer): clicks become the
// port's content points, a wheel's buttons 4 and 5 one step each, a
// smooth-scrolling device its share of a step; a drag with the left button
// is told as it moves (X11PanelDrag). Text selected in the panel is offered as the primary
// selection on a connection of its own (X11PrimarySelection), at the time of
// the panel's latest input.
// Mouse presses anywhere come from the shared raw input listener, with the
// pointer read when the press reaches the main loop.
//
// Accessibility: GTK 4.8 has no way to ask screen readers to speak nor to add
// objects to its tree, and the panel is no GTK widget, so the surface serves
// an accessible tree of its own (AtspiOwnTree): announcements go out through
// AtspiAnnouncer, the panel's content through AtspiHUDPanel. canAnnounce() is
// true once that tree is registered with the desktop.
// Display options come from GtkSettings: a HighContrast theme is increased
// contrast, animations off is reduced motion; reduceTransparency is always
// false (no desktop setting says it).
//
// Main thread only; GTK must be initialised on an X11 display.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>

#include "platform/HUDPanelTrack.h"
#include "platform/HUDSurface.h"
#include "platform/linux/atspi/AtspiAnnouncer.h"
#include "platform/linux/atspi/AtspiHUDPanel.h"
#include "platform/linux/atspi/AtspiOwnTree.h"
#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/gtk/GtkDisplayScale.h"
#include "platform/linux/gtk/GtkSignalConnections.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "platform/linux/x11/X11HUDScreens.h"
#include "platform/linux/x11/X11PanelDrag.h"
#include "platform/linux/x11/X11PanelPointer.h"
#include "platform/linux/x11/X11PanelStacking.h"
#include "platform/linux/x11/X11PanelWindow.h"
#include "platform/linux/x11/X11PrimarySelection.h"
#include "platform/linux/x11/X11RawInputListener.h"
#include "runtime/Error.h"
#include "runtime/MainLoop.h"
#include "runtime/ObserverList.h"
#include "runtime/glib/GLibHandles.h"

union _XEvent;

namespace murmo {

class GtkHUDSurface final : public HUDSurface {
public:
    // Fails when GTK's default display is not an X11 one. `rawInput` may be
    // null: then mouse presses anywhere cannot be watched.
    static Result<std::unique_ptr<GtkHUDSurface>> create(MainLoop& loop, std::shared_ptr<X11RawInputListener> rawInput);
    ~GtkHUDSurface() override;
    GtkHUDSurface(const GtkHUDSurface&) = delete;
    GtkHUDSurface& operator=(const GtkHUDSurface&) = delete;

    std::vector<HUDScreen> screens() override { return screens_.screens(); }
    std::optional<HUDScreen> mainScreen() override { return screens_.mainScreen(); }
    ObserverHandle observeScreenChanges(std::function<void()> changed) override;
    HUDPoint pointerLocation() override { return screens_.pointer(); }

    HUDRect panelFrame() override;
    double panelAlpha() override;
    void setPanelFrame(const HUDRect& frame) override;
    void setPanelAlpha(double alpha) override;
    void animatePanel(const HUDPanelAnimation& animation, std::function<void()> completion) override;
    void orderFront() override;
    void orderOut() override;
    bool isPanelVisible() override { return orderedFront_; }
    std::optional<HUDScreen> panelScreen() override;
    void setClickThrough(bool clickThrough) override;
    void setPanelAppearance(HUDPanelAppearance appearance) override;
    bool isEffectiveAppearanceDark() override;
    ObserverHandle observeEffectiveAppearance(std::function<void()> changed) override;
    void setPanelInput(HUDPanelInput input) override { input_ = std::move(input); }
    void offerPrimarySelection(const std::string& text) override;
    void clearPrimarySelection() override;

    void setScene(std::function<HUDDisplayList(MonotonicTime)> scene) override;
    void setNeedsDisplay() override;

    bool canMonitorMouseDowns() override { return rawInput_ && rawInput_->isListening(); }
    ObserverHandle monitorMouseDowns(std::function<void(const HUDMouseDown&)> pressed) override;

    bool canAnnounce() override { return announcer_.isAvailable(); }
    void announce(const std::string& text, int priority) override { announcer_.announce(text, priority); }
    void setAccessibleContent(HUDAccessibleContent content) override;
    HUDDisplayOptions displayOptions() override;
    ObserverHandle observeDisplayOptions(std::function<void()> changed) override;

    // ---- For tests -------------------------------------------------------------
    // The panel's X window.
    unsigned long xWindow() const { return window_.id(); }
    // Frames drawn so far: one per request for a picture (see above).
    int framesDrawn() const { return framesDrawn_; }
    // Looks at the stacking order taken so far, each after a burst of the
    // desktop's stacking events while the panel showed.
    int stackingChecks() const { return stackingChecks_; }

private:
    GtkHUDSurface(MainLoop& loop, std::shared_ptr<X11RawInputListener> rawInput, GdkDisplay* display);

    void connectDesktop();
    bool needsFrames() const;
    void startTicking();
    void tick();
    // `onTick`: the coordinates read last are reused (see coordinates()).
    void applyPresented(bool onTick = false);
    // Where global points lie in X pixels. A frame's tick reuses the last ones
    // read: asking the server every frame would wait on a round trip (and wake
    // the loop once more) each time. Everything else reads them anew, and a
    // layout change drops them.
    const X11HUDCoordinates& coordinates(bool reuse = false);
    void applyVisibility(double alpha);
    void applyOpacity(double alpha);
    void requestDraw();
    void drawWhenIdle();
    static gboolean onDrawIdle(gpointer self);
    void drawFirstFrameSoon();
    static gboolean onFirstFrameIdle(gpointer self);
    void drawNow();
    void draw();
    // Paints the list into image_ and puts what changed of it.
    void paintAndPut(HUDDisplayList list);
    void panelEvent(const _XEvent& event);
    void exposed(const _XEvent& event);
    bool coveredByLastPut(const X11PixelRect& pixels, unsigned long serial) const;
    void panelPointer(const X11PanelPointerEvent& event);
    void panelPress(unsigned button, int x, int y);
    std::vector<X11ScrollValuators::Axis> pointerAxes(int device);
    HUDPoint contentPoint(int x, int y) const;
    void updateShape(const HUDImage& image);
    void compositingChanged();
    void setHovered(bool hovered, bool later);
    void settingsChanged();
    void displayScaleChanged();
    void keepAboveSoon();
    void keepAbove();
    void rawPress(const UserInputEvent& event);
    bool isComposited() const;
    AtspiPixelExtents accessiblePixels(const std::optional<HUDRect>& contentFrame);

    MainLoop& loop_;
    std::shared_ptr<X11RawInputListener> rawInput_;
    GdkDisplay* display_;
    Display* xdisplay_;
    X11HUDScreens screens_;
    X11CompositorWatch compositor_;
    CairoHUDPainter painter_;
    // The last picture; its pixels are reused by the next.
    HUDImage image_;
    X11PanelWindow window_;
    X11PanelPointer pointer_;
    X11PanelStacking stacking_;
    GtkDisplayScale displayScale_;
    GtkSignalConnections signals_;
    AtspiOwnTree accessibleTree_;
    AtspiAnnouncer announcer_{accessibleTree_};
    AtspiHUDPanel accessiblePanel_;

    HUDRect frame_{0, 0, 1, 1};
    double alpha_ = 1;
    std::optional<HUDPanelTrack<HUDRect>> frameTrack_;
    std::optional<HUDPanelTrack<double>> alphaTrack_;
    bool orderedFront_ = false;
    // Whether the panel is to be seen; the X window itself is mapped by the
    // first draw after that (windowShown_).
    bool mapped_ = false;
    bool windowShown_ = false;
    bool clickThrough_ = false;
    bool hovered_ = false;
    HUDPanelAppearance appearance_ = HUDPanelAppearance::system;
    bool dark_ = false;
    HUDDisplayOptions options_;

    std::optional<X11HUDCoordinates> coordinates_;
    std::optional<X11PixelRect> appliedPixels_;
    double appliedOpacity_ = -1;
    std::optional<std::vector<X11PixelRect>> appliedShape_;
    int framesDrawn_ = 0;
    // The request number of the last picture put into the window.
    unsigned long putSerial_ = 0;
    // The list of the picture in the window, at its scale; the next frame
    // puts only what differs from it unless wholePictureDue_.
    std::optional<HUDDisplayList> shownList_;
    int shownScale_ = 0;
    bool wholePictureDue_ = true;
    // Whether the last picture put was whole, else the areas it put: an
    // exposure made before it is covered only where it put pixels.
    bool lastPutWhole_ = true;
    std::vector<HUDImageArea> lastPutAreas_;
    // An exposure of the current series was not covered: a picture is due
    // at its last one.
    bool exposureUncovered_ = false;
    // Whether the last list drawn said it animates.
    bool sceneAnimates_ = false;
    // A picture was asked for while ticks run: the next tick draws it.
    bool drawAtNextTick_ = false;
    // A look at the stacking order is posted and has not run yet.
    bool stackingCheckPosted_ = false;
    int stackingChecks_ = 0;
    // The idle source of a draw asked for and not yet run; 0 when none.
    guint drawIdle_ = 0;
    // The idle source drawing the picture of a panel coming into view; 0 when none.
    guint firstFrameIdle_ = 0;
    // Draws the asked-for picture if the loop was not idle in time.
    Timer drawDeadline_;

    HUDPanelInput input_;
    X11PanelDrag drag_;
    // Opened at the first selection offered.
    std::unique_ptr<X11PrimarySelection> primary_;
    std::function<HUDDisplayList(MonotonicTime)> scene_;
    Timer tick_;
    std::map<std::uint64_t, Timer> completions_;
    std::uint64_t nextCompletion_ = 0;
    ObserverList<> screenObservers_;
    ObserverList<> appearanceObservers_;
    ObserverList<> displayOptionObservers_;
    ObserverList<const HUDMouseDown&> mouseMonitors_;
    std::uint64_t rawObserver_ = 0;
    // Lets presses posted from the listener's thread find out the surface is gone.
    std::shared_ptr<GtkHUDSurface*> self_;
};

}  // namespace murmo
