#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InProcessAtspiDriver.h"
#include "platform/linux/gtk/GtkAlertDialogs.h"
#include "platform/linux/gtk/GtkAlerts.h"
#include "platform/linux/gtk/GtkDisplay.h"
#include "platform/linux/gtk/GtkSavePanel.h"
#include "runtime/glib/GLibLoop.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

namespace murmo {
namespace {

using testing::AccessibleWindow;

constexpr unsigned kReturnKeycode = 36;
constexpr unsigned kEscapeKeycode = 9;

// Whether the code running now was dispatched by the loop's own source
// (a post), rather than inside a toolkit or bus callback.
bool runningFromTheLoop() {
    GSource* source = g_main_current_source();
    return source && g_source_get_name(source) == std::string("murmo.loop");
}

// One answer a dialog gave, and whether it came from a post on the loop.
template <class Value>
struct Answer {
    Value value;
    bool fromTheLoop = false;
};

class GtkDialogsTest : public ::testing::Test {
protected:
    static constexpr auto kPatience = std::chrono::seconds(30);

    // GTK writes the recently used files under the user's data folder: a
    // private home keeps the tester's own out of reach. The file chooser
    // opens in the working folder, an empty one here.
    static void SetUpTestSuite() {
        home = new murmo::testing::TemporaryDirectory();
        ::setenv("HOME", home->path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
        std::filesystem::create_directories(home->path() / "documents");
        startingFolder = std::filesystem::current_path();
        std::filesystem::current_path(home->path() / "documents");
    }

    static void TearDownTestSuite() {
        std::filesystem::current_path(startingFolder);
        delete home;
        home = nullptr;
    }

    void SetUp() override {
        const auto display = GtkDisplay::open("murmo-dialogs-test");
        ASSERT_TRUE(display) << display.error().message;
        loop = std::make_unique<GLibLoop>();
        driver = std::make_unique<murmo::testing::InProcessAtspiDriver>();
    }

    void TearDown() override {
        driver.reset();
        loop.reset();
    }

    bool pumpUntil(const std::function<bool()>& done) { return testing::pumpUntil(done, kPatience); }

    // Runs the loop until everything posted so far has run.
    void drainTheLoop() {
        bool drained = false;
        loop->post([&] { drained = true; });
        ASSERT_TRUE(pumpUntil([&] { return drained; }));
    }

    // The index and contents of the first window `matches` accepts, once the
    // bus shows one.
    std::optional<std::pair<std::size_t, AccessibleWindow>> waitForWindow(
        const std::function<bool(const AccessibleWindow&)>& matches) {
        std::optional<std::pair<std::size_t, AccessibleWindow>> found;
        std::vector<AccessibleWindow> windows;
        const bool seen = pumpUntil([&] {
            windows = driver->windows();
            for (std::size_t index = 0; index < windows.size(); ++index) {
                if (matches(windows[index])) {
                    found = std::pair{index, windows[index]};
                    return true;
                }
            }
            return false;
        });
        if (!seen) ADD_FAILURE() << "the bus showed only " << describe(windows);
        return found;
    }

    static std::string describe(const std::vector<AccessibleWindow>& windows) {
        std::string text = std::to_string(windows.size()) + " windows:";
        for (const auto& window : windows) {
            text += "\n  " + window.role + " '" + window.name + "'";
            for (const auto& node : window.nodes) text += "\n    " + node.role + " '" + node.name + "' " + node.text;
        }
        return text;
    }

    bool windowGone(const std::function<bool(const AccessibleWindow&)>& matches) {
        return pumpUntil([&] {
            for (const auto& window : driver->windows()) {
                if (matches(window)) return false;
            }
            return true;
        });
    }

    static murmo::testing::TemporaryDirectory* home;
    static std::filesystem::path startingFolder;
    std::unique_ptr<GLibLoop> loop;
    std::unique_ptr<murmo::testing::InProcessAtspiDriver> driver;
};

murmo::testing::TemporaryDirectory* GtkDialogsTest::home = nullptr;
std::filesystem::path GtkDialogsTest::startingFolder;

// ---- Alerts -----------------------------------------------------------------------------------

// GTK's message dialogs are unnamed dialogs with their texts in labels.
bool isAlert(const AccessibleWindow& window) { return window.role == "dialog" && window.name.empty(); }

// The message dialog GTK shows, found among its top-level windows.
GtkWindow* shownAlertWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        g_object_unref(window);
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window))) return window;
    }
    return nullptr;
}

const AlertRequest kDiscardDraft{
    .style = AlertStyle::warning,
    .messageText = "Discard the draft?",
    .informativeText = "The text you dictated is lost.",
    .buttons = {{.title = "Discard", .destructive = true}, {.title = "Keep_Editing"}, {.title = "Cancel"}},
    .cancelButton = 2,
};

class GtkAlertsTest : public GtkDialogsTest {
protected:
    void SetUp() override {
        GtkDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        alerts = std::make_unique<GtkAlerts>(*loop);
    }
    void TearDown() override {
        alerts.reset();
        GtkDialogsTest::TearDown();
    }

    void show(const AlertRequest& request) {
        alerts->showAlert(request, [this](AlertResponse response) {
            answers.push_back({response, runningFromTheLoop()});
        });
    }

    // The keyboard goes to the alert once the window manager made it active.
    void pressOnTheAlert(unsigned keycode) {
        ASSERT_TRUE(pumpUntil([] {
            GtkWindow* window = shownAlertWindow();
            return window && gtk_window_is_active(window);
        })) << "the alert never became the active window";
        auto keyboard = murmo::testing::XServerKeyboard::open();
        ASSERT_TRUE(keyboard) << keyboard.error().message;
        (*keyboard)->tap(keycode);
    }

    std::unique_ptr<GtkAlerts> alerts;
    std::vector<Answer<AlertResponse>> answers;
};

TEST_F(GtkAlertsTest, ShowsTheTextsAndCleanButtonNamesAndAnswersAClickLaterOnTheLoop) {
    show(kDiscardDraft);
    const auto alert = waitForWindow(isAlert);
    ASSERT_TRUE(alert) << "no alert reached the accessibility bus";
    const auto& [index, window] = *alert;
    EXPECT_TRUE(window.holds("label", kDiscardDraft.messageText));
    EXPECT_TRUE(window.holds("label", kDiscardDraft.informativeText));
    EXPECT_EQ(window.namesOf("push button"), (std::vector<std::string>{"Discard", "Keep_Editing", "Cancel"}));
    GtkWidget* destructive = gtk_dialog_get_widget_for_response(GTK_DIALOG(shownAlertWindow()), 1000);
    EXPECT_TRUE(gtk_widget_has_css_class(destructive, "destructive-action"));

    ASSERT_TRUE(driver->press(index, "push button", "Keep_Editing"));
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front().value, kAlertSecondButtonReturn);
    EXPECT_TRUE(answers.front().fromTheLoop) << "answered inside the click";
    EXPECT_TRUE(windowGone(isAlert));
    drainTheLoop();
    EXPECT_EQ(answers.size(), 1u) << "answered once";
}

TEST_F(GtkAlertsTest, WithoutButtonsShowsTheSingleOK) {
    show({.style = AlertStyle::informational, .messageText = "Saved"});
    const auto alert = waitForWindow(isAlert);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->second.namesOf("push button"), (std::vector<std::string>{"OK"}));
    EXPECT_FALSE(alert->second.holds("label", "")) << "no second line";
    ASSERT_TRUE(driver->press(alert->first, "push button", "OK"));
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front().value, kAlertFirstButtonReturn);
}

TEST_F(GtkAlertsTest, KeysAnswerTheDefaultAndCancelButtons) {
    struct KeyCase {
        const char* what;
        unsigned keycode;
        AlertResponse expected;
    };
    for (const auto& c : {KeyCase{"Return", kReturnKeycode, kAlertFirstButtonReturn},
                          KeyCase{"Escape", kEscapeKeycode, kAlertThirdButtonReturn}}) {
        SCOPED_TRACE(c.what);
        answers.clear();
        show(kDiscardDraft);
        ASSERT_TRUE(waitForWindow(isAlert));
        pressOnTheAlert(c.keycode);
        ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers.front().value, c.expected);
        EXPECT_TRUE(answers.front().fromTheLoop);
        ASSERT_TRUE(windowGone(isAlert));
    }
}

TEST_F(GtkAlertsTest, EscapeWithoutACancelButtonLeavesTheAlertUp) {
    auto request = kDiscardDraft;
    request.cancelButton.reset();
    show(request);
    ASSERT_TRUE(waitForWindow(isAlert));
    pressOnTheAlert(kEscapeKeycode);
    // What the key did is done once the server has answered a round trip
    // after it and the toolkit has handled every event since.
    GtkWindow* window = shownAlertWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] {
        gdk_display_sync(gdk_display_get_default());
        return !g_main_context_pending(nullptr);
    }));
    // The window manager's close is the same request.
    gtk_window_close(window);
    drainTheLoop();
    EXPECT_TRUE(answers.empty());
    const auto alert = waitForWindow(isAlert);
    ASSERT_TRUE(alert) << "the alert went away without an answer";

    ASSERT_TRUE(driver->press(alert->first, "push button", "Discard"));
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front().value, kAlertFirstButtonReturn);
}

TEST_F(GtkAlertsTest, DestroyingTheBackendDropsTheCompletions) {
    show(kDiscardDraft);
    ASSERT_TRUE(waitForWindow(isAlert));
    // Answered, its completion posted but not yet run.
    gtk_dialog_response(GTK_DIALOG(shownAlertWindow()), 1001);
    show(kDiscardDraft);
    alerts.reset();
    EXPECT_EQ(shownAlertWindow(), nullptr) << "the open alert closes with the backend";
    drainTheLoop();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(windowGone(isAlert));
}

TEST_F(GtkDialogsTest, ASheetGoesWithItsWindowUnanswered) {
    GtkWidget* parent = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(parent), "Dashboard");
    gtk_window_present(GTK_WINDOW(parent));
    GtkAlertDialogs sheets(*loop);
    int answers = 0;
    sheets.present(kDiscardDraft, GTK_WINDOW(parent), [&](AlertResponse) { ++answers; });
    ASSERT_TRUE(waitForWindow(isAlert));
    GtkWindow* sheet = shownAlertWindow();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(gtk_window_get_transient_for(sheet), GTK_WINDOW(parent));
    EXPECT_TRUE(gtk_window_get_modal(sheet));

    gtk_window_destroy(GTK_WINDOW(parent));
    EXPECT_EQ(sheets.openCount(), 0u);
    drainTheLoop();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(windowGone(isAlert));
}

// ---- Save panels ------------------------------------------------------------------------------

// GTK's file chooser: a window with the name field holding `name`.
std::function<bool(const AccessibleWindow&)> panelNaming(const std::string& name) {
    return [name](const AccessibleWindow& window) { return window.holds("text", name); };
}

class GtkSavePanelTest : public GtkDialogsTest {
protected:
    void SetUp() override {
        GtkDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        panels = std::make_unique<GtkSavePanel>(*loop);
    }
    void TearDown() override {
        panels.reset();
        GtkDialogsTest::TearDown();
    }

    using Location = std::optional<std::filesystem::path>;

    // Opens a panel; its answers go to `into`.
    void open(const std::string& suggestedName, std::vector<Answer<Location>>& into) {
        panels->beginSavePanel({.suggestedName = suggestedName}, [&into](Location location) {
            into.push_back({std::move(location), runningFromTheLoop()});
        });
    }

    std::unique_ptr<GtkSavePanel> panels;
};

TEST_F(GtkSavePanelTest, SavingGivesTheChosenNameInTheFolderShown) {
    std::vector<Answer<Location>> answers;
    open("notes_2024.txt", answers);
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    const auto panel = waitForWindow(panelNaming("notes_2024.txt"));
    ASSERT_TRUE(panel) << "no panel with the suggested name reached the accessibility bus";

    ASSERT_TRUE(driver->setText(panel->first, "text", "Name", "exported.txt"));
    ASSERT_TRUE(driver->press(panel->first, "push button", "Save"));
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front().value, std::filesystem::current_path() / "exported.txt");
    EXPECT_TRUE(answers.front().fromTheLoop);
    EXPECT_TRUE(windowGone(panelNaming("exported.txt")));
    drainTheLoop();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(GtkSavePanelTest, TwoPanelsOpenAtOnceAnswerEachOnItsOwn) {
    std::vector<Answer<Location>> first;
    std::vector<Answer<Location>> second;
    open("first.txt", first);
    open("second.txt", second);
    ASSERT_TRUE(waitForWindow(panelNaming("first.txt")));
    const auto secondPanel = waitForWindow(panelNaming("second.txt"));
    ASSERT_TRUE(secondPanel);

    ASSERT_TRUE(driver->press(secondPanel->first, "push button", "Cancel"));
    ASSERT_TRUE(pumpUntil([&] { return !second.empty(); }));
    EXPECT_EQ(second.front().value, std::nullopt) << "a cancel gives no location";
    EXPECT_TRUE(second.front().fromTheLoop);
    ASSERT_TRUE(windowGone(panelNaming("second.txt")));
    EXPECT_TRUE(first.empty());

    const auto firstPanel = waitForWindow(panelNaming("first.txt"));
    ASSERT_TRUE(firstPanel);
    ASSERT_TRUE(driver->press(firstPanel->first, "push button", "Save"));
    ASSERT_TRUE(pumpUntil([&] { return !first.empty(); }));
    EXPECT_EQ(first.front().value, std::filesystem::current_path() / "first.txt");
    drainTheLoop();
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(GtkSavePanelTest, DestroyingTheBackendClosesItsPanelsUnanswered) {
    std::vector<Answer<Location>> answers;
    open("kept.txt", answers);
    ASSERT_TRUE(waitForWindow(panelNaming("kept.txt")));
    panels.reset();
    EXPECT_TRUE(windowGone(panelNaming("kept.txt")));
    drainTheLoop();
    EXPECT_TRUE(answers.empty());
}

// ---- In the session's language ----------------------------------------------------------------

// A Turkish session: the messages locale Turkish (compiled into a private
// folder, as a machine may have none installed) and LANGUAGE=tr. What the
// toolkit labels itself reads in Turkish, as GTK's own translations say it
// (UTF-8 whatever the rest of the locale).
class GtkDialogsInTurkishTest : public GtkDialogsTest {
protected:
    static void SetUpTestSuite() {
        GtkDialogsTest::SetUpTestSuite();
        locales = new murmo::testing::TemporaryDirectory();
        auto compiled = murmo::testing::runToEnd(
            "localedef", "TurkishLocale",
            {.arguments = {"-i", "tr_TR", "-f", "UTF-8", (locales->path() / "tr_TR.UTF-8").string()},
             .input = murmo::testing::PipedChild::Stream::discarded,
             .errors = murmo::testing::PipedChild::Stream::toOutput});
        localeMade = compiled && compiled->exitCode == 0;
        if (!localeMade) localeProblem = compiled ? compiled->output : compiled.error().message;
    }
    static void TearDownTestSuite() {
        delete locales;
        locales = nullptr;
        GtkDialogsTest::TearDownTestSuite();
    }

    void SetUp() override {
        GtkDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(localeMade) << "localedef (the locales package, scripts/install-deps.sh): " << localeProblem;
        previousMessages = std::setlocale(LC_MESSAGES, nullptr);
        ::setenv("LOCPATH", locales->path().c_str(), 1);
        ::setenv("LANGUAGE", "tr", 1);
        ASSERT_NE(std::setlocale(LC_MESSAGES, "tr_TR.UTF-8"), nullptr) << "the compiled locale does not load";
    }
    void TearDown() override {
        std::setlocale(LC_MESSAGES, previousMessages.c_str());
        ::unsetenv("LANGUAGE");
        ::unsetenv("LOCPATH");
        GtkDialogsTest::TearDown();
    }

    static murmo::testing::TemporaryDirectory* locales;
    static bool localeMade;
    static std::string localeProblem;
    std::string previousMessages;
};

murmo::testing::TemporaryDirectory* GtkDialogsInTurkishTest::locales = nullptr;
bool GtkDialogsInTurkishTest::localeMade = false;
std::string GtkDialogsInTurkishTest::localeProblem;

TEST_F(GtkDialogsInTurkishTest, TheSavePanelsButtonsAndTheAlertsOwnButtonReadInTheSessionsLanguage) {
    GtkSavePanel panels(*loop);
    std::vector<std::optional<std::filesystem::path>> chosen;
    panels.beginSavePanel({.suggestedName = "notlar.txt"}, [&](auto location) { chosen.push_back(location); });
    const auto panel = waitForWindow(panelNaming("notlar.txt"));
    ASSERT_TRUE(panel);
    const auto buttons = panel->second.namesOf("push button");
    // GTK 4.8 names them "<label with mnemonic> <label>".
    for (const std::string label : {"Kaydet", "İptal Et"}) {
        EXPECT_TRUE(std::ranges::any_of(buttons, [&](const auto& name) { return name.ends_with(" " + label); }))
            << label << " among " << describe({panel->second});
    }
    EXPECT_FALSE(std::ranges::any_of(buttons, [](const auto& name) { return name.ends_with(" Save"); }));
    ASSERT_TRUE(driver->press(panel->first, "push button", "İptal Et"));
    ASSERT_TRUE(pumpUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front(), std::nullopt);

    GtkAlerts alerts(*loop);
    std::vector<AlertResponse> answers;
    alerts.showAlert({.style = AlertStyle::informational, .messageText = "Kaydedildi"},
                     [&](AlertResponse response) { answers.push_back(response); });
    const auto alert = waitForWindow(isAlert);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->second.namesOf("push button"), (std::vector<std::string>{"Tamam"}));
    ASSERT_TRUE(driver->press(alert->first, "push button", "Tamam"));
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front(), kAlertFirstButtonReturn);
}

}  // namespace
}  // namespace murmo
