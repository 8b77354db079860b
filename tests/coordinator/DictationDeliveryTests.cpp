// Where the final text goes, what the user sees and hears, and the one report
// to the engine.

#include <set>

#include "DictationOperationFixture.h"

namespace murmo::testing {
namespace {

class DictationDeliveryTest : public DictationOperationTest {
protected:
    // The engine's report of the latest operation's delivery.
    json::Json report() const { return report(dictationPath("delivery-result")); }
    // The engine's report named by its request line.
    json::Json report(const std::string& line) const {
        for (const auto& request : world.transport->requests()) {
            if (request.method + " " + request.url.target() == line) {
                return json::parse(request.body.value_or("")).value_or(json::Json());
            }
        }
        return {};
    }
    void expectReport(std::string_view outcome, std::string_view method, std::string_view reason, bool verified) {
        const auto body = report();
        EXPECT_EQ(body.value("outcome", ""), outcome);
        EXPECT_EQ(body.value("method", ""), method);
        EXPECT_EQ(body.value("reason_code", "?"), reason);
        EXPECT_EQ(body.value("verified", !verified), verified);
        EXPECT_EQ(count(dictationPath("delivery-result")), 1u);
    }
    void finalText(const std::string& text) {
        answer(release_(), 200, R"({"operation_id":")" + operationID() + R"(","final_text":")" + text + R"("})");
    }
    // The engine's final text, and time moved on until its paste keystroke
    // went out.
    bool finalTextToPasteChord(const std::string& text) {
        const auto before = timesLogged("stage=cmd_v_post");
        finalText(text);
        for (int step = 0; step < 2000 && timesLogged("stage=cmd_v_post") == before; ++step) loop.advance(1ms);
        return timesLogged("stage=cmd_v_post") > before;
    }
    // Moves time on by `total` in small steps: the HUD's modes on the way.
    std::set<HUDMode::Kind> advanceNoting(Duration total) {
        std::set<HUDMode::Kind> seen;
        for (Duration passed{}; passed < total; passed += 5ms) {
            loop.advance(5ms);
            if (const auto kind = hudKind()) seen.insert(*kind);
        }
        return seen;
    }
    // Where in the log `text` is first or last found.
    std::optional<std::size_t> firstLogged(std::string_view text) const { return loggedAt(text, false); }
    std::optional<std::size_t> lastLogged(std::string_view text) const { return loggedAt(text, true); }
    std::optional<std::size_t> loggedAt(std::string_view text, bool last) const {
        std::optional<std::size_t> found;
        const auto records = world.log->records();
        for (std::size_t index = 0; index < records.size(); ++index) {
            if (records[index].message.find(text) == std::string::npos) continue;
            found = index;
            if (!last) break;
        }
        return found;
    }
    std::size_t timesLogged(std::string_view text) const {
        const auto records = world.log->records();
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [text](const LogRecord& record) {
            return record.message.find(text) != std::string::npos;
        }));
    }
    // A failed delivery: the error cue, the words on offer, the clipboard and
    // the field untouched, and nothing left open.
    void expectOfferedNotWritten() {
        EXPECT_EQ(errorCues(), 1u);
        EXPECT_EQ(hudKind(), HUDMode::Kind::clipboard);
        EXPECT_EQ(fieldText(), "");
        EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
        EXPECT_TRUE(coordinator->isIdle());
    }
};

TEST_F(DictationDeliveryTest, TheCapturedFieldGetsThePasteAndSuccessShowsOnceTheWordsAreSeen) {
    dictateAndRelease();
    ASSERT_TRUE(finalTextToPasteChord("into the field"));
    EXPECT_TRUE(coordinator->isIdle()) << "the next dictation may start while the paste is verified";
    EXPECT_EQ(hudKind(), HUDMode::Kind::processing) << "the field can be read: success waits for the words";
    EXPECT_EQ(cuesPlayed("dictation-success"), 0u);
    EXPECT_TRUE(advanceNoting(2s).contains(HUDMode::Kind::success));
    EXPECT_EQ(fieldText(), "into the field");
    EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
    expectReport("inserted", "clipboard_paste", "", true);
    EXPECT_EQ(cuesPlayed("dictation-success"), 1u);
    const auto lastLook = lastLogged("stage=observation_tick");
    ASSERT_TRUE(lastLook);
    EXPECT_GT(firstLogged("stage=ui_completion"), lastLook) << "success came before the look that saw the words";
}

TEST_F(DictationDeliveryTest, AClickBetweenReleaseAndFinalLeavesTheTextOnOffer) {
    dictateAndRelease();
    world.desktop.userClicks();
    finalText("not here");
    loop.advance(2s);
    expectReport("target_changed", "none", report().value("reason_code", ""), false);
    EXPECT_FALSE(report().value("reason_code", "").empty());
    expectOfferedNotWritten();
    loop.advance(4s);
    EXPECT_NE(hudKind(), HUDMode::Kind::clipboard) << "the offer hides after four seconds";
}

// A field that reads the same before and after the paste did not take the
// words: it never shows success, and the words are offered for copying with
// the error cue; a field that cannot be read back shows success at the
// keystroke, as nothing can tell otherwise.
TEST_F(DictationDeliveryTest, AnUnconfirmedPasteIntoAReadableFieldIsOfferedForCopyingWithoutSuccess) {
    const struct {
        const char* what;
        bool valueReadable;
    } rows[] = {
        {"field that takes nothing", true},
        {"field whose value cannot be read", false},
    };
    world.desktop.setPasteResponse(kEditorPID, SimPasteResponse{.insertion = SimPasteInsertion::never});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.desktop.model().faults.clear();
        const auto errorsBefore = errorCues();
        const auto successesBefore = cuesPlayed("dictation-success");
        dictateAndRelease();
        if (!row.valueReadable) {
            world.desktop.addFault(SimAXFault{.attribute = std::string(axattr::value), .remaining = -1});
        }
        ASSERT_TRUE(finalTextToPasteChord("not taken"));
        EXPECT_EQ(cuesPlayed("dictation-success") - successesBefore, row.valueReadable ? 0u : 1u)
            << "the success cue at the keystroke";
        const auto seen = advanceNoting(1300ms);

        expectReport("inserted", "clipboard_paste", "delivery_dispatched_unobservable", false);
        EXPECT_EQ(world.desktop.pasteboardItems(), std::vector{PasteboardItem::plainText("not taken")});
        EXPECT_EQ(errorCues() - errorsBefore, row.valueReadable ? 1u : 0u);
        EXPECT_EQ(cuesPlayed("dictation-success") - successesBefore, row.valueReadable ? 0u : 1u);
        EXPECT_EQ(seen.contains(HUDMode::Kind::success), !row.valueReadable);
        EXPECT_EQ(hudKind() == HUDMode::Kind::clipboard, row.valueReadable);
        if (row.valueReadable) {
            EXPECT_EQ(world.hud->state().content.primaryLabel.text, "Dorvex couldn’t confirm the paste");
            world.hud->copyNow();
            EXPECT_EQ(world.desktop.pasteboardItems(), std::vector{PasteboardItem::plainText("not taken")});
        }
        EXPECT_FALSE(logged("not taken"));
        answerBackground();
        loop.advance(5s);
    }
}

// A readable paste's check that can no longer look (the user copied, so the
// clipboard is theirs now) has nothing against the words: success, late.
TEST_F(DictationDeliveryTest, AReadablePasteWhoseCheckCannotLookShowsSuccessWhenItEnds) {
    world.desktop.setPasteResponse(kEditorPID, SimPasteResponse{.insertion = SimPasteInsertion::never});
    dictateAndRelease();
    ASSERT_TRUE(finalTextToPasteChord("not seen"));
    EXPECT_EQ(hudKind(), HUDMode::Kind::processing);
    world.desktop.userCopies({PasteboardItem::plainText("copied meanwhile")});
    EXPECT_TRUE(advanceNoting(1300ms).contains(HUDMode::Kind::success));
    expectReport("inserted", "clipboard_paste", "delivery_dispatched_unobservable", false);
    EXPECT_EQ(cuesPlayed("dictation-success"), 1u);
    EXPECT_EQ(errorCues(), 0u);
}

// Once the next dictation has begun, the HUD and the cues are its own: the
// earlier paste's check, seen or not, shows and plays nothing, and its report
// still goes to the engine.
TEST_F(DictationDeliveryTest, ACheckEndingAfterTheNextDictationBeganShowsAndPlaysNothing) {
    const struct {
        const char* what;
        SimPasteResponse response;
        bool verified;
    } rows[] = {
        {"words that never arrive", {.insertion = SimPasteInsertion::never}, false},
        {"words the field takes late", {.insertion = SimPasteInsertion::atSelection, .delay = 200ms}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.desktop.setPasteResponse(kEditorPID, row.response);
        const auto errorsBefore = errorCues();
        const auto successesBefore = cuesPlayed("dictation-success");
        dictateAndRelease();
        ASSERT_TRUE(finalTextToPasteChord("earlier words"));
        const auto firstReport = dictationPath("delivery-result");
        press();
        const auto seen = advanceNoting(2s);
        EXPECT_EQ(count(firstReport), 1u) << "the paste's watch is over";
        EXPECT_EQ(report(firstReport).value("verified", !row.verified), row.verified);
        EXPECT_EQ(hudKind(), HUDMode::Kind::listening);
        EXPECT_FALSE(seen.contains(HUDMode::Kind::success));
        EXPECT_FALSE(seen.contains(HUDMode::Kind::clipboard));
        EXPECT_EQ(errorCues(), errorsBefore);
        EXPECT_EQ(cuesPlayed("dictation-success"), successesBefore);
        release();
        answerBackground();
        loop.advance(5s);
        answerBackground();
    }
}

// U+0000 ends a string for much on a text's way into a field; it is removed,
// so the words after it land whichever way they go.
TEST_F(DictationDeliveryTest, AZeroCharacterNeverCutsTheWordsAfterIt) {
    const std::string spoken = R"(alpha\u0000 omega\u0000)";  // as the engine's JSON carries it
    const std::string landed = "alpha omega";
    std::string internallyDelivered;
    auto plainClipboardText = [&] {
        const auto& items = world.desktop.pasteboardItems();
        const auto* bytes = items.empty() ? nullptr : items.front().data(kPasteboardPlainTextType);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    const struct {
        const char* path;
        std::function<void()> beforePress;
        std::function<void()> beforeFinal;
        std::function<std::string()> delivered;
    } rows[] = {
        {"clipboard paste", [] {}, [] {}, [&] { return fieldText(); }},
        {"accessibility write", [] {}, [&] { world.desktop.model().eventPosting.postAccess = false; },
         [&] { return fieldText(); }},
        {"copy offer", [] {}, [&] { world.desktop.userClicks(); },
         [&] {
             world.hud->copyNow();
             return plainClipboardText();
         }},
        {"the application's own editor",
         [&] {
             coordinator->deliverInternalDictation = [&](const std::string&, const std::string& text,
                                                         std::function<void(bool)> done) {
                 internallyDelivered = text;
                 done(true);
             };
             const auto ownPID = world.desktop.model().ownPID;
             world.desktop.launch(
                 SimProcessSetup{.pid = ownPID, .application = SimApplicationInfo{.bundleIdentifier = "local.murmo"}});
             world.desktop.setFrontmost(ownPID);
         },
         [] {}, [&] { return internallyDelivered; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        world.desktop.element(editor.field).value = "";
        world.desktop.element(editor.field).selectedRange = AXTextRange{0, 0};
        world.log->clear();
        row.beforePress();
        dictateAndRelease();
        row.beforeFinal();
        finalText(spoken);
        loop.advance(2s);
        EXPECT_EQ(row.delivered(), landed);
        EXPECT_EQ(timesLogged("Removed U+0000 characters from the transcript count=2"), 1u);
        EXPECT_FALSE(logged("alpha"));
        answerBackground();
        loop.advance(5s);
        world.desktop.model().eventPosting.postAccess = true;
    }
}

TEST_F(DictationDeliveryTest, AFieldThatCannotTakeTextIsReportedByItsCaptureFailure) {
    const struct {
        const char* what;
        SimElementSetup element;
        std::string outcome;
        std::string reason;
    } rows[] = {
        {"secure field",
         SimElementSetup{.role = "AXTextField", .subrole = "AXSecureTextField", .selectedRange = AXTextRange{0, 0}},
         "secure_field", "secure_field"},
        {"not editable", SimElementSetup{.role = "AXButton"}, "no_editable_target", "selected_text_not_settable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.desktop.setFocusedElement(kEditorPID, world.desktop.addElement(editor.window, row.element));
        const auto errors = errorCues();
        dictateAndRelease();
        finalText("nowhere to go");
        expectReport(row.outcome, "none", row.reason, false);
        EXPECT_EQ(errorCues() - errors, 1u);
        EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
        EXPECT_TRUE(coordinator->isIdle());
        answerBackground();
    }
}

TEST_F(DictationDeliveryTest, AFinalDuringTheReleaseCaptureWaitsForTheOneShortRetry) {
    dictateAndReleaseWithoutFocusedField();
    finalText("arrives early");
    EXPECT_FALSE(coordinator->isIdle()) << "held for the retry";
    world.desktop.setFocusedElement(kEditorPID, editor.field);
    loop.advance(2s);
    EXPECT_EQ(fieldText(), "arrives early");
    expectReport("inserted", "clipboard_paste", "", true);
    EXPECT_EQ(errorCues(), 0u);
}

// The release's capture runs behind the microphone stream's end; an engine
// that finalises on its own sends its final text while that capture has not
// run yet. The text waits for the capture and lands as it would had it come
// after: each field gives the same report and text in both orders.
TEST_F(DictationDeliveryTest, AFinalBeforeTheReleaseCaptureEndsWaitsForItsTarget) {
    const struct {
        const char* what;
        SimElementSetup element;
        std::string outcome;
        std::string method;
        std::string reason;
    } rows[] = {
        {"editable field",
         SimElementSetup{.role = "AXTextField",
                         .value = "",
                         .selectedRange = AXTextRange{0, 0},
                         .valueSettable = true,
                         .selectedTextSettable = true},
         "inserted", "clipboard_paste", ""},
        {"secure field",
         SimElementSetup{.role = "AXTextField", .subrole = "AXSecureTextField", .selectedRange = AXTextRange{0, 0}},
         "secure_field", "none", "secure_field"},
        {"not editable", SimElementSetup{.role = "AXButton"}, "no_editable_target", "none",
         "selected_text_not_settable"},
    };
    const struct {
        const char* what;
        bool finalBeforeCapture;
    } orders[] = {{"final after the capture", false}, {"final before the capture ends", true}};
    for (const auto& row : rows) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string(row.what) + ", " + order.what);
            const auto field = world.desktop.addElement(editor.window, row.element);
            world.desktop.setFocusedElement(kEditorPID, field);
            const auto errors = errorCues();
            if (order.finalBeforeCapture) {
                press();
                acceptStart();
                speak();
                // The engine ends the dictation itself: the release capture
                // begins with this event, the text comes in the same turn.
                pushEvent("dictation.final", R"({"text":"held words"})");
                release();
            } else {
                dictateAndRelease();
                finalText("held words");
            }
            loop.advance(2s);
            expectReport(row.outcome, row.method, row.reason, row.outcome == "inserted");
            const bool inserted = row.outcome == "inserted";
            EXPECT_EQ(world.desktop.element(field).value.value_or(""), inserted ? "held words" : "");
            EXPECT_EQ(errorCues() - errors, inserted ? 0u : 1u);
            EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
            EXPECT_TRUE(coordinator->isIdle());
            answerBackground();
        }
    }
}

TEST_F(DictationDeliveryTest, WithoutAFocusedFieldTheTextGoesToTheHostsCurrentFocus) {
    dictateAndReleaseWithoutFocusedField();
    loop.advance(1s);  // the release capture gives up
    finalText("wherever the focus is");
    loop.advance(2s);
    EXPECT_TRUE(
        logged("Using current-focus compatibility delivery host_pid=4242 app=local.test.notes "
               "trigger=accessibility_tree_not_ready"));
    // Nothing confirms the paste landed, so the text stays on the clipboard
    // for the user to paste by hand.
    expectReport("inserted", "clipboard_paste", "delivery_dispatched_unobservable", false);
    EXPECT_EQ(world.desktop.pasteboardItems(),
              std::vector<PasteboardItem>{PasteboardItem::plainText("wherever the focus is")});
    EXPECT_TRUE(coordinator->isIdle());
}

TEST_F(DictationDeliveryTest, TheApplicationsOwnEditorTakesTheTextThroughThePage) {
    std::vector<std::string> calls;
    coordinator->reserveInternalDictation = [&](const std::string& id) { calls.push_back("reserve " + id); };
    coordinator->cancelInternalDictation = [&](const std::string& id) { calls.push_back("cancel " + id); };
    coordinator->deliverInternalDictation = [&](const std::string& id, const std::string& text,
                                                std::function<void(bool)> done) {
        calls.push_back("deliver " + id + " " + text);
        done(true);
    };
    world.desktop.launch(SimProcessSetup{.pid = world.desktop.model().ownPID,
                                         .application = SimApplicationInfo{.bundleIdentifier = "local.murmo"}});
    world.desktop.setFrontmost(world.desktop.model().ownPID);

    dictateAndRelease();
    const auto id = operationID();
    finalText("for the page");
    // The press reserves the page, the release reserves it afresh, and the
    // operation's end lets go of it.
    EXPECT_THAT(calls, ::testing::ElementsAre("reserve " + id, "cancel " + id, "reserve " + id,
                                              "deliver " + id + " for the page", "cancel " + id));
    expectReport("inserted", "internal_editor", "", true);
    EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());

    // The editor is left before the text arrives: the page is told to let go.
    calls.clear();
    dictateAndRelease();
    world.desktop.setFrontmost(kEditorPID);
    finalText("too late for the page");
    EXPECT_THAT(calls.back(), "cancel " + operationID());
    expectReport("target_changed", "none", "internal_host_changed", false);

    // Without the page's delivery there is no target at all.
    coordinator->deliverInternalDictation = nullptr;
    world.desktop.setFrontmost(world.desktop.model().ownPID);
    dictateAndRelease();
    finalText("no page");
    expectReport("no_editable_target", "none", "no_target_snapshot", false);
    EXPECT_TRUE(coordinator->isIdle());
}

TEST_F(DictationDeliveryTest, LiveWritingTypesAsTheTranscriptGrowsAndTheFinalOnlyCompletesIt) {
    loop.advance(2s);
    answerAll("GET /api/settings", 200, settingsBody(R"("fast_mode_enabled":true,"live_dictation_enabled":true)"));
    answerBackground();
    press();
    acceptStart();
    speak();
    pushEvent("dictation.live_commit", R"({"text":"typed as"})");
    EXPECT_EQ(fieldText(), "typed as");
    release();
    acknowledgeAudioEnd();
    finalText("typed as spoken");
    EXPECT_EQ(fieldText(), "typed as spoken");
    expectReport("inserted", "accessibility", "", true);
    EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
    EXPECT_TRUE(coordinator->isIdle());
}

TEST_F(DictationDeliveryTest, AFinalTextOfZeroCharactersOnlyIsAMissingTranscript) {
    dictateAndRelease();
    finalText(R"(\u0000 \u0000)");
    loop.advance(2s);
    EXPECT_EQ(errorCues(), 1u);
    EXPECT_EQ(hudKind(), HUDMode::Kind::error);
    EXPECT_EQ(fieldText(), "");
    EXPECT_EQ(world.desktop.pasteboardItems(), userClipboard());
    EXPECT_EQ(count(dictationPath("delivery-result")), 0u);
    EXPECT_TRUE(coordinator->isIdle());
}

TEST_F(DictationDeliveryTest, LiveWritingTypesTheWordsAfterAZeroCharacterAndLogsItOnce) {
    loop.advance(2s);
    answerAll("GET /api/settings", 200, settingsBody(R"("fast_mode_enabled":true,"live_dictation_enabled":true)"));
    answerBackground();
    press();
    acceptStart();
    speak();
    pushEvent("dictation.live_commit", R"({"text":"typed\u0000 as"})");
    pushEvent("dictation.live_commit", R"({"text":"typed\u0000 as it"})");
    EXPECT_EQ(fieldText(), "typed as it");
    release();
    acknowledgeAudioEnd();
    finalText(R"(typed\u0000 as it was)");
    EXPECT_EQ(fieldText(), "typed as it was");
    expectReport("inserted", "accessibility", "", true);
    EXPECT_EQ(timesLogged("Removed U+0000 characters from the transcript count=1"), 1u);
    EXPECT_FALSE(logged("typed"));
}

TEST_F(DictationDeliveryTest, AFinalEventAndTheReleaseReplyDeliverOnce) {
    dictateAndRelease();
    pushEvent("dictation.final", R"({"text":"only once"})");
    finalText("only once");
    pushEvent("dictation.state_changed", R"({"phase":"idle","final_text":"only once"})");
    loop.advance(2s);
    EXPECT_EQ(fieldText(), "only once");
    EXPECT_EQ(count(dictationPath("delivery-result")), 1u);
    EXPECT_EQ(cuesPlayed("dictation-success"), 1u);
    EXPECT_FALSE(logged("only once"));
}

}  // namespace
}  // namespace murmo::testing
