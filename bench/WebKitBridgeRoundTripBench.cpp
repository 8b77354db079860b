// How long a page's bridge post takes until its promise settles with the
// answer: through the dashboard view (the web-process extension carries the
// post and its frame to the view, the view's handler answers, the reply goes
// back), beside a bare WebKitGTK handler with reply on a user content manager
// answering the same value in the same run. Both pages are driven the same
// way (one WebKit async call that awaits a run of posts in turn), so the
// ratio is the cost of our transport over WebKit's own.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_WebKitBridgeRoundTripBench

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/linux/webkit/WebKitView.h"
#include "runtime/glib/GLibHandles.h"
#include "runtime/glib/GLibLoop.h"
#include "support/RatioReporter.h"

namespace {

using namespace murmo;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);
// Posts awaited one after another per iteration: the async call that starts
// them is paid once for all of them.
constexpr int kPostsPerIteration = 20;
constexpr char kPage[] = "<html><body>bridge</body></html>";
constexpr char kPageBase[] = "http://127.0.0.1/";
constexpr char kPosts[] = R"(
    let last = null;
    for (let i = 0; i < count; ++i) {
        last = await window.webkit.messageHandlers.bridge.postMessage({index: i, text: 'hello'});
    }
    return last.index;)";

// Runs the default main context (where GTK, WebKit's UI side and the view
// dispatch) until `done` holds; blocks while nothing is due.
void pumpUntil(const std::function<bool()>& done, const char* what) {
    const auto deadline = SteadyClock::now() + kPatience;
    while (!done()) {
        if (SteadyClock::now() > deadline) throw std::runtime_error(std::string("timed out: ") + what);
        g_main_context_iteration(nullptr, TRUE);
    }
}

bool cairoDrawing() {
    const char* renderer = std::getenv("GSK_RENDERER");
    return renderer && std::string_view(renderer) == "cairo";
}

// A window showing `view`, loaded with the bridge page.
class ShownPage {
public:
    explicit ShownPage(WebKitWebView* view) : view_(view), window_(GTK_WINDOW(gtk_window_new())) {
        gtk_window_set_child(window_, GTK_WIDGET(view_));
        gtk_window_present(window_);
        bool finished = false;
        const auto signal = g_signal_connect(view_, "load-changed",
                                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                                 if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                             }),
                                             &finished);
        webkit_web_view_load_html(view_, kPage, kPageBase);
        pumpUntil([&] { return finished; }, "the page never finished loading");
        g_signal_handler_disconnect(view_, signal);
    }
    ~ShownPage() { gtk_window_destroy(window_); }
    ShownPage(const ShownPage&) = delete;
    ShownPage& operator=(const ShownPage&) = delete;

    // Awaits kPostsPerIteration posts in the page; throws unless the last
    // answer came back intact.
    void postRun() {
        std::optional<long> lastIndex;
        bool settled = false;
        struct Call {
            std::optional<long>* lastIndex;
            bool* settled;
        } call{&lastIndex, &settled};
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "count", "i", kPostsPerIteration);
        webkit_web_view_call_async_javascript_function(
            view_, kPosts, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<Call*>(data);
                GError* failure = nullptr;
                glib::Object<JSCValue> value(
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure));
                glib::Error error(failure);
                if (value && jsc_value_is_number(value.get())) *call->lastIndex = jsc_value_to_int32(value.get());
                *call->settled = true;
            },
            &call);
        pumpUntil([&] { return settled; }, "the posts never settled");
        if (lastIndex != kPostsPerIteration - 1) throw std::runtime_error("a post's answer did not come back intact");
    }

private:
    WebKitWebView* view_;
    GtkWindow* window_;
};

void runPosts(benchmark::State& state, ShownPage& page) {
    page.postRun();  // The first run pays for JavaScript's warm-up, not the transport.
    for (auto _ : state) page.postRun();
    state.SetItemsProcessed(state.iterations() * kPostsPerIteration);
}

// Through the dashboard view and its extension, answered by the view's handler.
void BM_PostThroughViewAndExtension(benchmark::State& state) {
    try {
        GLibLoop loop;
        WebKitView view(loop, std::filesystem::path(MURMO_WEBKIT_EXTENSION_DIR), Logger("bench"));
        if (!view.usesExtension()) throw std::runtime_error("the web-process extension was not found");
        view.addScriptMessageHandlerWithReply("bridge", [](const ScriptMessage& message, ScriptMessageReply reply) {
            reply.returnValue(message.body.value_or(nullptr));
        });
        ShownPage page(WEBKIT_WEB_VIEW(view.widget()));
        runPosts(state, page);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// A bare WebKit view with a handler with reply on its user content manager,
// in a context and ephemeral session of its own, as the dashboard view has.
void BM_PostThroughBareWebKitHandler(benchmark::State& state) {
    try {
        glib::Object<WebKitWebContext> context(webkit_web_context_new());
        glib::Object<WebKitNetworkSession> session(webkit_network_session_new_ephemeral());
        glib::Object<WebKitUserContentManager> manager(webkit_user_content_manager_new());
        webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "bridge", nullptr);
        g_signal_connect(manager.get(), "script-message-with-reply-received::bridge",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer) -> gboolean {
                             webkit_script_message_reply_return_value(reply, value);
                             return TRUE;
                         }),
                         nullptr);
        auto* created = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session",
                                     session.get(), "user-content-manager", manager.get(), nullptr);
        glib::Object<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(created)));
        if (cairoDrawing()) {
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view.get()),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }
        {
            ShownPage page(view.get());
            runPosts(state, page);
        }
        webkit_web_view_terminate_web_process(view.get());
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK(BM_PostThroughViewAndExtension)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostThroughBareWebKitHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check()) {
        std::fprintf(stderr, "No display: run this inside tests/support/desktop-session.sh\n");
        return 1;
    }
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (const auto ratio = reporter.ratio("BM_PostThroughViewAndExtension", "BM_PostThroughBareWebKitHandler")) {
            std::printf("view and extension / bare WebKit handler: %.2fx per post round trip\n", *ratio);
        }
    });
}
