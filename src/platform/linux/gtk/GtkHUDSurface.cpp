#include "platform/linux/gtk/GtkHUDSurface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "platform/linux/x11/X11PanelShape.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace murmo {

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(16667);
constexpr const char* kPanelClass = "murmo-hud-panel";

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
      self_(std::make_shared<GtkHUDSurface*>(this)) {
    buildWindow();
    connectInput();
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
    if (rawInput_) rawInput_->removeObserver(rawObserver_);
    self_.reset();
    signals_.disconnectAll();
    gtk_style_context_remove_provider_for_display(display_, GTK_STYLE_PROVIDER(css_.get()));
    gtk_window_destroy(GTK_WINDOW(window_));
}

void GtkHUDSurface::buildWindow() {
    css_.reset(gtk_css_provider_new());
    const std::string css = std::string("window.") + kPanelClass + " { background: transparent; box-shadow: none; }";
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), -1);
    gtk_style_context_add_provider_for_display(display_, GTK_STYLE_PROVIDER(css_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    window_ = gtk_window_new();
    gtk_widget_add_css_class(window_, kPanelClass);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_title(GTK_WINDOW(window_), "Murmo HUD");
    area_ = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &GtkHUDSurface::onDraw, this, nullptr);
    gtk_window_set_child(GTK_WINDOW(window_), area_);

    // Override-redirect must be in place before the first map: the window
    // manager only ever sees maps of managed windows.
    gtk_widget_realize(window_);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    xid_ = gdk_x11_surface_get_xid(surface);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(xdisplay_, xid_, CWOverrideRedirect, &attributes);
}

void GtkHUDSurface::connectInput() {
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "enter", G_CALLBACK(+[](GtkEventControllerMotion*, double, double, gpointer self) {
                         static_cast<GtkHUDSurface*>(self)->setHovered(true, false);
                     }),
                     this);
    g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer self) {
                         static_cast<GtkHUDSurface*>(self)->setHovered(false, false);
                     }),
                     this);
    gtk_widget_add_controller(area_, motion);

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
                         auto* self = static_cast<GtkHUDSurface*>(data);
                         if (self->clickThrough_ || !self->input_.clicked) return;
                         self->input_.clicked({x, gtk_widget_get_height(self->area_) - y});
                     }),
                     this);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll*, double, double dy, gpointer data) {
                         auto* self = static_cast<GtkHUDSurface*>(data);
                         if (self->clickThrough_ || !self->input_.scrolled) return gboolean{FALSE};
                         // Positive dy scrolls down: reveals what lies below.
                         self->input_.scrolled(dy);
                         return gboolean{TRUE};
                     }),
                     this);
    gtk_widget_add_controller(area_, scroll);
}

void GtkHUDSurface::connectDesktop() {
    screens_.selectChangeEvents();
    signals_.connect(display_, "xevent", G_CALLBACK(+[](GdkX11Display*, gpointer event, gpointer data) {
                         auto* self = static_cast<GtkHUDSurface*>(data);
                         const auto& xevent = *static_cast<const XEvent*>(event);
                         if (self->screens_.isLayoutChange(xevent)) self->screenObservers_.notify();
                         if (self->compositor_.handle(xevent)) self->compositingChanged();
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

void GtkHUDSurface::orderFront() {
    orderedFront_ = true;
    applyPresented();
    if (mapped_) XRaiseWindow(xdisplay_, xid_);
    gtk_widget_queue_draw(area_);
}

void GtkHUDSurface::orderOut() {
    orderedFront_ = false;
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
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    if (clickThrough) {
        cairo_region_t* empty = cairo_region_create();
        gdk_surface_set_input_region(surface, empty);
        cairo_region_destroy(empty);
        // No leave arrives once the input region is empty.
        setHovered(false, true);
    } else {
        gdk_surface_set_input_region(surface, nullptr);
    }
    // Presses right after this call already go where it says.
    gdk_display_flush(display_);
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

void GtkHUDSurface::setNeedsDisplay() {
    if (mapped_) gtk_widget_queue_draw(area_);
}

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
    tick_ = loop_.every(kFrameInterval, [this] { tick(); });
}

void GtkHUDSurface::tick() {
    // Window opacity and the map state follow alpha without drawing anew.
    const bool redraw = frameTrack_ || sceneAnimates_;
    applyPresented();
    if (mapped_ && redraw) gtk_widget_queue_draw(area_);
    if (!needsFrames()) tick_.cancel();
}

void GtkHUDSurface::applyPresented() {
    const auto now = loop_.clock().now();
    const auto frame = panelFrame();
    const double alpha = panelAlpha();
    if (frameTrack_ && frameTrack_->isDone(now)) frameTrack_.reset();
    if (alphaTrack_ && alphaTrack_->isDone(now)) alphaTrack_.reset();

    const auto pixels = screens_.coordinates().toPixels(frame);
    if (pixels != appliedPixels_) {
        appliedPixels_ = pixels;
        gtk_window_set_default_size(GTK_WINDOW(window_), pixels.width, pixels.height);
        XMoveResizeWindow(xdisplay_, xid_, pixels.x, pixels.y, static_cast<unsigned>(pixels.width),
                          static_cast<unsigned>(pixels.height));
    }
    applyOpacity(alpha);
    applyVisibility(alpha);
}

void GtkHUDSurface::applyVisibility(double alpha) {
    const bool show = orderedFront_ && (isComposited() || alpha > 0);
    if (show == mapped_) return;
    mapped_ = show;
    gtk_widget_set_visible(window_, show);
    if (show) {
        // GTK may have placed the window anew as it mapped it.
        if (appliedPixels_) {
            XMoveResizeWindow(xdisplay_, xid_, appliedPixels_->x, appliedPixels_->y,
                              static_cast<unsigned>(appliedPixels_->width),
                              static_cast<unsigned>(appliedPixels_->height));
        }
        XRaiseWindow(xdisplay_, xid_);
    } else {
        setHovered(false, true);
    }
}

void GtkHUDSurface::applyOpacity(double alpha) {
    const double opacity = isComposited() ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (opacity == appliedOpacity_) return;
    appliedOpacity_ = opacity;
    setWindowOpacity(xdisplay_, xid_, opacity);
}

void GtkHUDSurface::onDraw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer self) {
    static_cast<GtkHUDSurface*>(self)->draw(cr);
}

void GtkHUDSurface::draw(cairo_t* cr) {
    ++framesDrawn_;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    sceneAnimates_ = false;
    if (!scene_) return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(area_));
    const auto list = scene_(loop_.clock().now());
    sceneAnimates_ = list.animating;
    startTicking();
    painter_.paint(list, scale, image_);
    auto& image = image_;
    if (image.width <= 0 || image.height <= 0) return;
    cairo_surface_t* picture =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_ARGB32,
                                            image.width, image.height, image.width * 4);
    cairo_save(cr);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
    updateShape(image);
}

void GtkHUDSurface::updateShape(const HUDImage& image) {
    if (isComposited()) return;
    auto covered = coveredPixels(image);
    if (covered == appliedShape_) return;
    setBoundingShape(xdisplay_, xid_, covered);
    appliedShape_ = std::move(covered);
}

void GtkHUDSurface::compositingChanged() {
    if (isComposited()) {
        clearBoundingShape(xdisplay_, xid_);
        appliedShape_.reset();
    }
    appliedOpacity_ = -1;
    applyPresented();
    if (mapped_) gtk_widget_queue_draw(area_);
}

bool GtkHUDSurface::isComposited() const { return compositor_.isPresent(); }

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

void GtkHUDSurface::rawPress(const UserInputEvent& event) {
    mouseMonitors_.notify(HUDMouseDown{buttonOf(event.type), screens_.pointer()});
}

}  // namespace murmo
