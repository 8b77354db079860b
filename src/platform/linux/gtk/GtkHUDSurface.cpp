#include "platform/linux/gtk/GtkHUDSurface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "platform/HUDDisplayDamage.h"
#include "platform/linux/x11/X11PanelShape.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace murmo {

namespace {

// How long an asked-for picture may wait for the loop to be idle.
constexpr auto kDrawPatience = std::chrono::milliseconds(100);
constexpr const char* kPanelName = "Murmo HUD";

double overlap(const HUDRect& a, const HUDRect& b) {
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

std::string settingString(GtkSettings* settings, const char* name) {
    char* value = nullptr;
    g_object_get(settings, name, &value, nullptr);
    glib::String owned(value);
    return owned ? std::string(owned.get()) : std::string();
}

bool settingBool(GtkSettings* settings, const char* name) {
    gboolean value = FALSE;
    g_object_get(settings, name, &value, nullptr);
    return value;
}

// The compositing manager blends the whole window at this opacity; a
// property change, so a fade needs no new picture. Opaque is no property.
void setWindowOpacity(Display* display, unsigned long window, double opacity) {
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    if (opacity >= 1) {
        XDeleteProperty(display, window, property);
        return;
    }
    const unsigned long value = std::lround(opacity * 0xffffffffUL);
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

HUDMouseButton buttonOf(InputEventType type) {
    switch (type) {
        case InputEventType::leftMouseDown: return HUDMouseButton::left;
        case InputEventType::rightMouseDown: return HUDMouseButton::right;
        default: return HUDMouseButton::other;
    }
}

}  // namespace

Result<std::unique_ptr<GtkHUDSurface>> GtkHUDSurface::create(MainLoop& loop,
                                                             std::shared_ptr<X11RawInputListener> rawInput) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        return fail(std::string(kX11ErrorDomain), 1, "The HUD panel needs GTK on an X11 display");
    }
    return std::unique_ptr<GtkHUDSurface>(new GtkHUDSurface(loop, std::move(rawInput), display));
}

GtkHUDSurface::GtkHUDSurface(MainLoop& loop, std::shared_ptr<X11RawInputListener> rawInput, GdkDisplay* display)
    : loop_(loop),
      rawInput_(std::move(rawInput)),
      display_(display),
      xdisplay_(gdk_x11_display_get_xdisplay(display)),
      screens_(xdisplay_, 1),
      compositor_(xdisplay_, DefaultScreen(xdisplay_)),
      window_(xdisplay_, DefaultScreen(xdisplay_), kPanelName),
      pointer_(xdisplay_, window_.id(), [this](int device) { return pointerAxes(device); }),
      stacking_(xdisplay_, DefaultScreen(xdisplay_), window_.id()),
      displayScale_(display, [this] { displayScaleChanged(); }),
      accessibleTree_(loop, g_get_application_name() ? g_get_application_name() : kPanelName),
      accessiblePanel_(accessibleTree_,
                       [this](const std::optional<HUDRect>& contentFrame) { return accessiblePixels(contentFrame); }),
      self_(std::make_shared<GtkHUDSurface*>(this)) {
    screens_.setScale(displayScale_.windowScale());
    painter_.setTextScale(displayScale_.textScale());
    accessibleTree_.start();
    connectDesktop();
    settingsChanged();
    if (rawInput_) {
        rawObserver_ =
            rawInput_->addObserver([this, weak = std::weak_ptr<GtkHUDSurface*>(self_)](const UserInputEvent& event) {
                if (event.type == InputEventType::keyDown) return;
                loop_.post([weak, event] {
                    if (auto self = weak.lock()) (*self)->rawPress(event);
                });
            });
    }
}

GtkHUDSurface::~GtkHUDSurface() {
    if (drawIdle_ != 0) g_source_remove(drawIdle_);
    if (firstFrameIdle_ != 0) g_source_remove(firstFrameIdle_);
    if (rawInput_) rawInput_->removeObserver(rawObserver_);
    self_.reset();
    signals_.disconnectAll();
}

void GtkHUDSurface::connectDesktop() {
    screens_.selectChangeEvents();
    stacking_.selectEvents();
    signals_.connect(display_, "xevent", G_CALLBACK(+[](GdkX11Display*, gpointer event, gpointer data) {
                         auto* self = static_cast<GtkHUDSurface*>(data);
                         const auto& xevent = *static_cast<const XEvent*>(event);
                         if (xevent.type == GenericEvent) {
                             if (const auto pointer = self->pointer_.translate(xevent)) self->panelPointer(*pointer);
                         } else if (xevent.xany.window == self->window_.id()) {
                             self->panelEvent(xevent);
                         }
                         if (self->screens_.layoutChangedBy(xevent)) {
                             self->coordinates_.reset();
                             self->screenObservers_.notify();
                         }
                         if (self->compositor_.handle(xevent)) self->compositingChanged();
                         if (self->mapped_ && self->stacking_.needsCheck(xevent)) self->keepAboveSoon();
                         return gboolean{FALSE};
                     }),
                     this);
    GtkSettings* settings = gtk_settings_get_for_display(display_);
    for (const char* name :
         {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme", "notify::gtk-enable-animations"}) {
        signals_.connect(settings, name, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             static_cast<GtkHUDSurface*>(data)->settingsChanged();
                         }),
                         this);
    }
}

ObserverHandle GtkHUDSurface::observeScreenChanges(std::function<void()> changed) {
    return screenObservers_.add(std::move(changed));
}

HUDRect GtkHUDSurface::panelFrame() { return presentedHUDValue(frame_, frameTrack_, loop_.clock().now()); }

double GtkHUDSurface::panelAlpha() { return presentedHUDValue(alpha_, alphaTrack_, loop_.clock().now()); }

void GtkHUDSurface::setPanelFrame(const HUDRect& frame) {
    frame_ = frame;
    frameTrack_.reset();
    applyPresented();
}

void GtkHUDSurface::setPanelAlpha(double alpha) {
    alpha_ = alpha;
    alphaTrack_.reset();
    applyPresented();
}

void GtkHUDSurface::animatePanel(const HUDPanelAnimation& animation, std::function<void()> completion) {
    const auto now = loop_.clock().now();
    const auto duration = std::max(animation.duration, Duration::zero());
    if (animation.frame) {
        frameTrack_ = HUDPanelTrack<HUDRect>{panelFrame(), now, duration, animation.curve};
        frame_ = *animation.frame;
    }
    if (animation.alpha) {
        alphaTrack_ = HUDPanelTrack<double>{panelAlpha(), now, duration, animation.curve};
        alpha_ = *animation.alpha;
    }
    const auto id = nextCompletion_++;
    completions_.emplace(id, loop_.after(duration, [this, id, completion = std::move(completion)] {
        auto keep = std::move(completions_.at(id));
        completions_.erase(id);
        applyPresented();
        if (completion) completion();
    }));
    startTicking();
}

AtspiPixelExtents GtkHUDSurface::accessiblePixels(const std::optional<HUDRect>& contentFrame) {
    const auto& coordinates = this->coordinates();
    const auto panel = coordinates.toPixels(panelFrame());
    if (!contentFrame) return {panel.x, panel.y, panel.width, panel.height};
    // Content points count up from the panel's bottom left.
    const int scale = coordinates.scale();
    const auto pixels = [scale](double points) { return static_cast<int>(std::lround(points * scale)); };
    const int height = pixels(contentFrame->height);
    return {panel.x + pixels(contentFrame->x), panel.y + panel.height - pixels(contentFrame->y) - height,
            pixels(contentFrame->width), height};
}

void GtkHUDSurface::setAccessibleContent(HUDAccessibleContent content) {
    accessiblePanel_.setContent(std::move(content));
}

void GtkHUDSurface::orderFront() {
    const bool wasOrderedFront = std::exchange(orderedFront_, true);
    accessiblePanel_.setShowing(true);
    applyPresented();
    if (windowShown_) window_.raise();
    // Shown or raised, the panel's picture is due at once, frames or not.
    if (wasOrderedFront) {
        drawWhenIdle();
    } else {
        drawFirstFrameSoon();
    }
}

void GtkHUDSurface::orderOut() {
    orderedFront_ = false;
    accessiblePanel_.setShowing(false);
    applyPresented();
}

std::optional<HUDScreen> GtkHUDSurface::panelScreen() {
    if (!orderedFront_) return std::nullopt;
    const auto frame = panelFrame();
    std::optional<HUDScreen> best;
    double bestOverlap = 0;
    for (const auto& screen : screens()) {
        if (const double area = overlap(frame, screen.frame); area > bestOverlap) {
            bestOverlap = area;
            best = screen;
        }
    }
    return best;
}

void GtkHUDSurface::setClickThrough(bool clickThrough) {
    if (clickThrough_ == clickThrough) return;
    clickThrough_ = clickThrough;
    window_.setAcceptsInput(!clickThrough);
    // No leave arrives once the input shape is empty, nor a drag's release.
    if (clickThrough) {
        setHovered(false, true);
        drag_.reset();
    }
    // Presses right after this call already go where it says.
    XFlush(xdisplay_);
}

void GtkHUDSurface::setPanelAppearance(HUDPanelAppearance appearance) {
    appearance_ = appearance;
    settingsChanged();
}

bool GtkHUDSurface::isEffectiveAppearanceDark() {
    switch (appearance_) {
        case HUDPanelAppearance::light: return false;
        case HUDPanelAppearance::dark: return true;
        case HUDPanelAppearance::system: break;
    }
    GtkSettings* settings = gtk_settings_get_for_display(display_);
    const auto theme = settingString(settings, "gtk-theme-name");
    const bool darkTheme = theme.ends_with("-dark") || theme.ends_with("-Dark") || theme.ends_with(":dark");
    return darkTheme || settingBool(settings, "gtk-application-prefer-dark-theme");
}

ObserverHandle GtkHUDSurface::observeEffectiveAppearance(std::function<void()> changed) {
    return appearanceObservers_.add(std::move(changed));
}

void GtkHUDSurface::setScene(std::function<HUDDisplayList(MonotonicTime)> scene) {
    scene_ = std::move(scene);
    setNeedsDisplay();
}

void GtkHUDSurface::setNeedsDisplay() { requestDraw(); }

ObserverHandle GtkHUDSurface::monitorMouseDowns(std::function<void(const HUDMouseDown&)> pressed) {
    if (!canMonitorMouseDowns()) return {};
    return mouseMonitors_.add(std::move(pressed));
}

HUDDisplayOptions GtkHUDSurface::displayOptions() { return options_; }

ObserverHandle GtkHUDSurface::observeDisplayOptions(std::function<void()> changed) {
    return displayOptionObservers_.add(std::move(changed));
}

bool GtkHUDSurface::needsFrames() const { return frameTrack_ || alphaTrack_ || (mapped_ && sceneAnimates_); }

void GtkHUDSurface::startTicking() {
    if (tick_.armed() || !needsFrames()) return;
    tick_ = loop_.everyAligned(kHUDFrameInterval, [this] { tick(); });
}

void GtkHUDSurface::tick() {
    // Window opacity and the map state follow alpha without drawing anew.
    const bool moving = frameTrack_ || sceneAnimates_;
    applyPresented(true);
    const bool redraw = std::exchange(drawAtNextTick_, false) || moving;
    if (mapped_ && redraw) drawWhenIdle();
    if (!needsFrames()) tick_.cancel();
}

const X11HUDCoordinates& GtkHUDSurface::coordinates(bool reuse) {
    if (!reuse || !coordinates_) coordinates_ = screens_.coordinates();
    return *coordinates_;
}

void GtkHUDSurface::applyPresented(bool onTick) {
    const auto now = loop_.clock().now();
    const auto frame = panelFrame();
    const double alpha = panelAlpha();
    if (frameTrack_ && frameTrack_->isDone(now)) frameTrack_.reset();
    if (alphaTrack_ && alphaTrack_->isDone(now)) alphaTrack_.reset();

    const auto pixels = coordinates(onTick).toPixels(frame);
    if (pixels != appliedPixels_) {
        // A resized window's pixels are not all ours any more.
        if (!appliedPixels_ || pixels.width != appliedPixels_->width || pixels.height != appliedPixels_->height) {
            wholePictureDue_ = true;
        }
        appliedPixels_ = pixels;
        window_.moveResize(pixels);
    }
    applyOpacity(alpha);
    applyVisibility(alpha);
}

void GtkHUDSurface::applyVisibility(double alpha) {
    // A fade in from nothing shows from its start: its first frame is the
    // animation's start.
    const bool fadingIn = alphaTrack_ && alpha_ > 0;
    const bool show = orderedFront_ && (isComposited() || alpha > 0 || fadingIn);
    if (show == mapped_) return;
    mapped_ = show;
    if (show) {
        // The window is mapped by the draw, together with its picture.
        drawFirstFrameSoon();
    } else {
        if (firstFrameIdle_ != 0) g_source_remove(std::exchange(firstFrameIdle_, 0));
        window_.hide();
        windowShown_ = false;
        wholePictureDue_ = true;
        setHovered(false, true);
    }
}

void GtkHUDSurface::applyOpacity(double alpha) {
    const double opacity = isComposited() ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (opacity == appliedOpacity_) return;
    appliedOpacity_ = opacity;
    setWindowOpacity(xdisplay_, window_.id(), opacity);
}

// Drawn at the toolkit's redraw priority, below input, D-Bus and the loop's
// own work: a picture that takes longer than a frame (a slow machine, a
// sanitizer) drops frames instead of holding everything else up. A loop that
// is never idle still gets a picture after kDrawPatience.
void GtkHUDSurface::requestDraw() {
    if (!mapped_) return;
    if (tick_.armed()) {
        drawAtNextTick_ = true;
        return;
    }
    drawWhenIdle();
}

void GtkHUDSurface::drawWhenIdle() {
    if (!mapped_ || drawIdle_ != 0) return;
    drawIdle_ = g_idle_add_full(GDK_PRIORITY_REDRAW, &GtkHUDSurface::onDrawIdle, this, nullptr);
    drawDeadline_ = loop_.after(kDrawPatience, [this] { drawNow(); });
}

// A panel coming into view is drawn before the loop next waits, ahead of
// any other work, and not on the next aligned frame: its picture is what the
// user waits for. By then the caller's turn has set the animation it shows
// with, so the presented values are taken anew.
void GtkHUDSurface::drawFirstFrameSoon() {
    if (firstFrameIdle_ != 0) return;
    firstFrameIdle_ = g_idle_add_full(G_PRIORITY_HIGH, &GtkHUDSurface::onFirstFrameIdle, this, nullptr);
}

gboolean GtkHUDSurface::onFirstFrameIdle(gpointer data) {
    auto* self = static_cast<GtkHUDSurface*>(data);
    // Still set while the presented values are applied: a panel they bring
    // into view is drawn here, not once more in another turn.
    self->applyPresented();
    self->firstFrameIdle_ = 0;
    self->drawNow();
    return G_SOURCE_REMOVE;
}

gboolean GtkHUDSurface::onDrawIdle(gpointer data) {
    auto* self = static_cast<GtkHUDSurface*>(data);
    self->drawIdle_ = 0;
    self->drawNow();
    return G_SOURCE_REMOVE;
}

void GtkHUDSurface::drawNow() {
    if (drawIdle_ != 0) g_source_remove(drawIdle_);
    drawIdle_ = 0;
    drawDeadline_.cancel();
    if (mapped_) draw();
}

void GtkHUDSurface::draw() {
    ++framesDrawn_;
    sceneAnimates_ = false;
    if (scene_) {
        auto list = scene_(loop_.clock().now());
        sceneAnimates_ = list.animating;
        startTicking();
        paintAndPut(std::move(list));
        return;
    }
    image_.width = image_.height = 0;
    shownList_.reset();
    updateShape(image_);
    if (!windowShown_) {
        window_.show();
        windowShown_ = true;
    }
    putSerial_ = NextRequest(xdisplay_);
    lastPutWhole_ = true;
    lastPutAreas_.clear();
    window_.put(image_);
    XFlush(xdisplay_);
}

void GtkHUDSurface::paintAndPut(HUDDisplayList list) {
    const int scale = screens_.scale();
    std::optional<std::vector<HUDRect>> areas;
    if (!wholePictureDue_ && windowShown_ && shownList_ && shownScale_ == scale) {
        areas = changedAreas(*shownList_, list);
    }
    std::vector<HUDImageArea> painted;
    if (areas) {
        if (areas->empty()) return;  // the window shows this picture already
        painted = painter_.repaint(list, scale, image_, *areas);
    } else {
        painter_.paint(list, scale, image_);
    }
    shownList_ = std::move(list);
    shownScale_ = scale;
    wholePictureDue_ = false;
    const bool whole =
        !areas || (painted.size() == 1 && painted.front() == HUDImageArea{0, 0, image_.width, image_.height});
    // Shaped before it is mapped and mapped in the same flush as its
    // picture: no empty or unshaped window ever shows. Only a whole picture
    // moves the outline: the areas painted again (the bars, the ring's band)
    // lie within it, and reshaping the window at each turn of the ring would
    // expose the window below at every frame.
    if (whole) updateShape(image_);
    if (!windowShown_) {
        window_.show();
        windowShown_ = true;
    }
    putSerial_ = NextRequest(xdisplay_);
    lastPutWhole_ = whole;
    if (whole) {
        window_.put(image_);
        lastPutAreas_.clear();
    } else {
        window_.putAreas(image_, painted);
        lastPutAreas_ = std::move(painted);
    }
    XFlush(xdisplay_);
}

void GtkHUDSurface::updateShape(const HUDImage& image) {
    if (isComposited()) return;
    auto covered = coveredPixels(image);
    if (covered == appliedShape_) return;
    setBoundingShape(xdisplay_, window_.id(), covered);
    appliedShape_ = std::move(covered);
}

void GtkHUDSurface::compositingChanged() {
    wholePictureDue_ = true;
    if (isComposited()) {
        clearBoundingShape(xdisplay_, window_.id());
        appliedShape_.reset();
    }
    appliedOpacity_ = -1;
    applyPresented();
    requestDraw();
}

bool GtkHUDSurface::isComposited() const { return compositor_.isPresent(); }

void GtkHUDSurface::panelEvent(const XEvent& event) {
    switch (event.type) {
        case Expose: exposed(event); break;
        case EnterNotify:
            pointer_.pointerEntered();
            setHovered(true, false);
            break;
        case LeaveNotify: setHovered(false, false); break;
        default: break;
    }
}

// An exposure the server made before it took the last picture (the map's
// own, a new shape's) is covered by that picture when it was whole or put
// the exposed pixels; any other asks for a whole picture.
void GtkHUDSurface::exposed(const XEvent& xevent) {
    const auto& event = xevent.xexpose;
    if (!coveredByLastPut({event.x, event.y, event.width, event.height}, event.serial)) {
        wholePictureDue_ = true;
        exposureUncovered_ = true;
    }
    if (event.count == 0 && std::exchange(exposureUncovered_, false)) requestDraw();
}

bool GtkHUDSurface::coveredByLastPut(const X11PixelRect& pixels, unsigned long serial) const {
    if (serial >= putSerial_) return false;
    if (lastPutWhole_) return true;
    return std::ranges::any_of(lastPutAreas_, [&](const HUDImageArea& area) {
        return X11PixelRect{area.x, area.y, area.width, area.height}.contains(pixels);
    });
}

void GtkHUDSurface::panelPointer(const X11PanelPointerEvent& event) {
    if (clickThrough_) return;
    const auto toContent = [this](int x, int y) { return contentPoint(x, y); };
    drag_.handle(event, toContent, input_);
    switch (event.kind) {
        case X11PanelPointerEvent::Kind::press: panelPress(event.button, event.x, event.y); break;
        case X11PanelPointerEvent::Kind::motion:
            if (event.scrollSteps != 0 && input_.scrolled) input_.scrolled(event.scrollSteps);
            break;
        case X11PanelPointerEvent::Kind::release: break;
    }
}

void GtkHUDSurface::panelPress(unsigned button, int x, int y) {
    switch (button) {
        case Button4:
        case Button5:
            // Button 5 scrolls down: reveals what lies below.
            if (input_.scrolled) input_.scrolled(button == Button5 ? 1.0 : -1.0);
            return;
        case 6:
        case 7: return;  // A sideways scroll: the answer only scrolls up and down.
        default:
            if (input_.clicked) input_.clicked(contentPoint(x, y));
            return;
    }
}

// A device may be gone by the time its axes are asked about.
std::vector<X11ScrollValuators::Axis> GtkHUDSurface::pointerAxes(int device) {
    gdk_x11_display_error_trap_push(display_);
    auto axes = X11PanelPointer::serverAxes(xdisplay_, device);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return axes;
}

HUDPoint GtkHUDSurface::contentPoint(int x, int y) const {
    // Window pixels, y down, to content points, y up from the bottom left.
    const int height = appliedPixels_ ? appliedPixels_->height : 0;
    const double scale = screens_.scale();
    return {x / scale, (height - y) / scale};
}

void GtkHUDSurface::offerPrimarySelection(const std::string& text) {
    if (!primary_) {
        auto opened = X11PrimarySelection::open(loop_);
        if (!opened) return;
        primary_ = std::move(*opened);
    }
    primary_->offer(text, drag_.lastInputTime());
}

void GtkHUDSurface::clearPrimarySelection() {
    if (primary_) primary_->clear();
}

void GtkHUDSurface::setHovered(bool hovered, bool later) {
    if (hovered && (clickThrough_ || !mapped_)) return;
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (!later) {
        if (input_.hoverChanged) input_.hoverChanged(hovered);
        return;
    }
    loop_.post([weak = std::weak_ptr<GtkHUDSurface*>(self_), hovered] {
        auto self = weak.lock();
        if (self && (*self)->input_.hoverChanged) (*self)->input_.hoverChanged(hovered);
    });
}

void GtkHUDSurface::settingsChanged() {
    const bool wasDark = dark_;
    dark_ = isEffectiveAppearanceDark();
    GtkSettings* settings = gtk_settings_get_for_display(display_);
    const HUDDisplayOptions options{
        .reduceMotion = !settingBool(settings, "gtk-enable-animations"),
        .increaseContrast = settingString(settings, "gtk-theme-name").starts_with("HighContrast"),
        .reduceTransparency = false};
    const bool optionsChanged = options != options_;
    options_ = options;
    if (dark_ != wasDark) appearanceObservers_.notify();
    if (optionsChanged) displayOptionObservers_.notify();
}

// The same frame in points covers other pixels now, and the screens measure
// other points; text is laid out anew at its new size.
void GtkHUDSurface::displayScaleChanged() {
    wholePictureDue_ = true;
    screens_.setScale(displayScale_.windowScale());
    painter_.setTextScale(displayScale_.textScale());
    applyPresented();
    requestDraw();
    screenObservers_.notify();
}

// Once per burst of stacking events, after the window manager's own restacking
// that they report.
void GtkHUDSurface::keepAboveSoon() {
    if (stackingCheckPosted_) return;
    stackingCheckPosted_ = true;
    loop_.post([weak = std::weak_ptr<GtkHUDSurface*>(self_)] {
        if (auto self = weak.lock()) (*self)->keepAbove();
    });
}

void GtkHUDSurface::keepAbove() {
    stackingCheckPosted_ = false;
    if (!mapped_) return;
    // A window over the panel may be gone by the time it is asked about.
    gdk_x11_display_error_trap_push(display_);
    stacking_.keepAbove();
    gdk_x11_display_error_trap_pop_ignored(display_);
    XFlush(xdisplay_);
    ++stackingChecks_;
}

void GtkHUDSurface::rawPress(const UserInputEvent& event) {
    mouseMonitors_.notify(HUDMouseDown{buttonOf(event.type), screens_.pointer()});
}

}  // namespace murmo
