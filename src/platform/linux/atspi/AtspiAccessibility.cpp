#include "platform/linux/atspi/AtspiAccessibility.h"

#include <atspi/atspi-constants.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "platform/linux/atspi/AtspiBatch.h"
#include "platform/linux/atspi/AtspiElementReference.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/atspi/AtspiTextRanges.h"
#include "runtime/Unicode.h"

namespace murmo {

namespace {

// Reaching the bus and asking its daemon for owner pids never wait on an
// application.
constexpr AXMessagingTimeout kBusDaemonTimeoutSeconds = 1.0f;

constexpr std::uint64_t bit(AtspiStateType state) { return std::uint64_t{1} << static_cast<unsigned>(state); }

bool processExists(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

template <class T>
AXResult<T> failed(AXError error) {
    return {error, std::nullopt};
}

AXResult<AXAttributeValue> text(std::string value) { return {axerror::success, AXAttributeValue(std::move(value))}; }

AXResult<AXAttributeValue> element(AXElement value) { return {axerror::success, AXAttributeValue(std::move(value))}; }

bool isRoot(const AtspiObjectPath& object) { return object.path == ATSPI_DBUS_PATH_ROOT; }

// What of an object's text a batch of questions reads: the text (its length
// first), and the selection (its count first, the caret without one).
struct TextNeeds {
    bool text = false;
    bool selection = false;
};

TextNeeds textNeedsOf(const AXElementQuestions& questions) {
    TextNeeds needs;
    for (const auto attribute : questions.values) {
        const bool selection = attribute == axattr::selectedText || attribute == axattr::selectedTextRange;
        needs.selection = needs.selection || selection;
        needs.text = needs.text || selection || attribute == axattr::value;
    }
    return needs;
}

// The batch a read-ahead keeps open: every batch opened meanwhile adds to it.
class AtspiReadAhead final : public AXReadAhead {
public:
    explicit AtspiReadAhead(AtspiBus& bus) : batch(bus) {}
    AtspiBus::Batch batch;
};

}  // namespace

AtspiAccessibility::AtspiAccessibility() {
    bus_.setConnectionHandler([this](GDBusConnection* connection) { tracker_.attach(connection); });
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::startFocusTracking(AXMessagingTimeout timeout) {
    return bus_.ensureConnected(AtspiDeadline::after(timeout));
}

// Trust on X11 is reaching the accessibility bus. An open connection says so
// without a round trip: this is asked at every press and every status
// refresh, and a closed one is noticed (and replaced) by the connection
// itself.
bool AtspiAccessibility::isProcessTrusted() {
    return bus_.ensureConnected(AtspiDeadline::after(kBusDaemonTimeoutSeconds));
}

ObserverHandle AtspiAccessibility::observeTrustChanges(std::function<void()> onChange) {
    if (trustObservers_.size() == 0) {
        // As the bus stands, without waiting on it: the watch's first notice
        // asks again.
        toldTrusted_ = bus_.isConnected();
        bus_.watchPresence([this] { busPresenceChanged(); });
    }
    return trustObservers_.add(std::move(onChange));
}

// The launcher came or went: asking for trust reconnects to a bus that came
// back (and notices a connection the bus closed), so the answer told is the
// one the next snapshot reads.
void AtspiAccessibility::busPresenceChanged() {
    const bool trusted = isProcessTrusted();
    if (trusted == toldTrusted_) return;
    toldTrusted_ = trusted;
    trustObservers_.notify();
}

// Nothing prompts for accessibility on X11.
bool AtspiAccessibility::isProcessTrustedWithPrompt() { return isProcessTrusted(); }

AXElement AtspiAccessibility::applicationElement(std::int32_t pid) { return AtspiElementReference::application(pid); }

AXElement AtspiAccessibility::systemWideElement() { return AtspiElementReference::systemWide(); }

AXResult<std::int32_t> AtspiAccessibility::ownerPID(const AXElement& element) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference) return failed<std::int32_t>(axerror::invalidUIElement);
    switch (reference->kind()) {
        case AtspiElementReference::Kind::systemWide: return failed<std::int32_t>(axerror::illegalArgument);
        case AtspiElementReference::Kind::application:
            if (!processExists(reference->pid())) return failed<std::int32_t>(axerror::invalidUIElement);
            return {axerror::success, reference->pid()};
        case AtspiElementReference::Kind::object: break;
    }
    return bus_.processOf(reference->busName(), AtspiDeadline::after(kBusDaemonTimeoutSeconds));
}

// ---- Reading ------------------------------------------------------------------

AXResult<AXAttributeValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute,
                                                                  AXMessagingTimeout timeout) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference) return failed<AXAttributeValue>(axerror::invalidUIElement);
    const auto deadline = AtspiDeadline::after(timeout);
    if (deadline.passed()) return failed<AXAttributeValue>(axerror::cannotComplete);
    switch (reference->kind()) {
        case AtspiElementReference::Kind::systemWide: return copySystemWide(attribute, deadline);
        case AtspiElementReference::Kind::application: return copyApplication(reference->pid(), attribute, deadline);
        case AtspiElementReference::Kind::object:
            return copyObject(AtspiObjectPath{reference->busName(), reference->path()}, attribute, deadline);
    }
    return failed<AXAttributeValue>(axerror::failure);
}

AXResult<AXAttributeValue> AtspiAccessibility::copySystemWide(std::string_view attribute,
                                                              const AtspiDeadline& deadline) {
    if (attribute == axattr::role) return text("AXSystemWide");
    if (attribute != axattr::focusedUIElement && attribute != axattr::focusedApplication) {
        return failed<AXAttributeValue>(axerror::attributeUnsupported);
    }
    if (!bus_.ensureConnected(deadline)) {
        return failed<AXAttributeValue>(deadline.passed() ? axerror::cannotComplete : axerror::apiDisabled);
    }
    auto focused = focusedObject(std::nullopt, deadline);
    if (!focused.value) return failed<AXAttributeValue>(focused.error);
    if (attribute == axattr::focusedUIElement) return element(elementFor(*focused.value, deadline));
    auto pid = bus_.processOf(focused.value->busName, deadline);
    if (!pid.value) return failed<AXAttributeValue>(pid.error);
    return element(AtspiElementReference::application(*pid.value));
}

AXResult<AXAttributeValue> AtspiAccessibility::copyApplication(std::int32_t pid, std::string_view attribute,
                                                               const AtspiDeadline& deadline) {
    auto busName = applicationBusName(pid, deadline);
    if (!busName.value) return failed<AXAttributeValue>(busName.error);
    if (attribute == axattr::role) return text("AXApplication");
    if (attribute == axattr::focusedUIElement) {
        auto focused = focusedObject(*busName.value, deadline);
        if (!focused.value) return failed<AXAttributeValue>(focused.error);
        return element(elementFor(*focused.value, deadline));
    }
    if (attribute == axattr::focusedWindow) {
        auto window = search_.activeWindow(*busName.value, deadline);
        if (!window.value) return failed<AXAttributeValue>(window.error);
        return element(elementFor(*window.value, deadline));
    }
    if (attribute == axattr::parent) return failed<AXAttributeValue>(axerror::noValue);
    return failed<AXAttributeValue>(axerror::attributeUnsupported);
}

AXResult<AXAttributeValue> AtspiAccessibility::copyObject(const AtspiObjectPath& object, std::string_view attribute,
                                                          const AtspiDeadline& deadline) {
    if (attribute == axattr::role) return roleOf(object, false, deadline);
    if (attribute == axattr::subrole) return roleOf(object, true, deadline);
    if (attribute == axattr::parent) return parentOf(object, deadline);
    if (attribute == axattr::value) {
        const auto convention = textConvention(object, deadline);
        if (!convention.value) return failed<AXAttributeValue>(convention.error);
        auto value = objects_.text(object, *convention.value, deadline);
        if (!value.value) return failed<AXAttributeValue>(value.error);
        return text(std::move(*value.value));
    }
    if (attribute == axattr::selectedText) return selectedTextOf(object, false, deadline);
    if (attribute == axattr::selectedTextRange) return selectedTextOf(object, true, deadline);
    // Anything else (focus attributes included) an object does not have; it
    // must still exist to say so.
    auto role = objects_.role(object, deadline);
    if (!role.value) return failed<AXAttributeValue>(role.error);
    return failed<AXAttributeValue>(axerror::attributeUnsupported);
}

AXResult<AXAttributeValue> AtspiAccessibility::roleOf(const AtspiObjectPath& object, bool subrole,
                                                      const AtspiDeadline& deadline) {
    auto role = objects_.role(object, deadline);
    if (!role.value) return failed<AXAttributeValue>(role.error);
    bool multiLine = false;
    if (roleDependsOnMultiLine(*role.value)) {
        auto states = objects_.states(object, deadline);
        if (!states.value) return failed<AXAttributeValue>(states.error);
        multiLine = (*states.value & bit(ATSPI_STATE_MULTI_LINE)) != 0;
    }
    const auto names = axRoleNames(*role.value, multiLine);
    if (!subrole) return text(std::string(names.role));
    if (names.subrole.empty()) return failed<AXAttributeValue>(axerror::noValue);
    return text(std::string(names.subrole));
}

AXResult<AXAttributeValue> AtspiAccessibility::parentOf(const AtspiObjectPath& object, const AtspiDeadline& deadline) {
    // An application's root has the registry's desktop above it: no parent.
    if (isRoot(object)) return failed<AXAttributeValue>(axerror::noValue);
    auto parent = objects_.parent(object, deadline);
    if (!parent.value) return failed<AXAttributeValue>(parent.error);
    return element(elementFor(*parent.value, deadline));
}

AXResult<AXAttributeValue> AtspiAccessibility::selectedTextOf(const AtspiObjectPath& object, bool asRange,
                                                              const AtspiDeadline& deadline) {
    const auto known = textConvention(object, deadline);
    if (!known.value) return failed<AXAttributeValue>(known.error);
    const auto& convention = *known.value;
    auto value = objects_.text(object, convention, deadline);
    if (!value.value) return failed<AXAttributeValue>(value.error);
    auto selection = objects_.selection(object, deadline);
    if (!selection.value) return failed<AXAttributeValue>(selection.error);
    const auto [start, end] = *selection.value;
    const auto range = convention.utf16Range(*value.value, start, end);
    // Offsets past the text: the peer answered about another text than the
    // one it gave.
    if (!range) return failed<AXAttributeValue>(axerror::failure);
    if (asRange) return {axerror::success, AXAttributeValue(*range)};
    auto units = unicode::toUTF16(*value.value);
    if (!units) return failed<AXAttributeValue>(axerror::failure);
    auto selected = unicode::fromUTF16(std::u16string_view(*units).substr(static_cast<std::size_t>(range->location),
                                                                          static_cast<std::size_t>(range->length)));
    if (!selected) return failed<AXAttributeValue>(axerror::failure);
    return text(std::move(*selected));
}

// ---- Batches ------------------------------------------------------------------

AXElementAnswers AtspiAccessibility::readAttributes(const AXElement& element, const AXElementQuestions& questions,
                                                    AXMessagingTimeout timeout) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference || reference->kind() != AtspiElementReference::Kind::object) {
        return Accessibility::readAttributes(element, questions, timeout);
    }
    const AtspiObjectPath object{reference->busName(), reference->path()};
    const auto deadline = AtspiDeadline::after(timeout);
    AXElementAnswers answers;
    if (deadline.passed()) {
        answers.values.assign(questions.values.size(), failed<AXAttributeValue>(axerror::cannotComplete));
        answers.settable.assign(questions.settable.size(), failed<bool>(axerror::cannotComplete));
        return answers;
    }
    // The messages the answers start with go out together, then those that
    // depend on their replies (the text once its length is known, the
    // selection once its count is); the answers are then made from the
    // replies exactly as the single calls make them.
    AtspiBus::Batch batch(bus_);
    batch.send(firstMessages(object, questions), deadline);
    batch.send(dependentMessages(object, questions, batch, deadline), deadline);
    for (const auto attribute : questions.values) answers.values.push_back(copyObject(object, attribute, deadline));
    for (const auto attribute : questions.settable) {
        answers.settable.push_back(objectSettable(object, attribute, deadline));
    }
    return answers;
}

std::vector<AtspiMessage> AtspiAccessibility::firstMessages(const AtspiObjectPath& object,
                                                            const AXElementQuestions& questions) const {
    std::vector<AtspiMessage> messages;
    auto accessible = [&](const char* method, const char* replyType) {
        messages.push_back(AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, method, nullptr, replyType));
    };
    // Every read starts by asking the object's role or state (a missing
    // interface is told from a gone object by its role).
    accessible("GetRole", "(u)");
    accessible("GetState", "(au)");
    if (!questions.settable.empty()) accessible("GetInterfaces", "(as)");
    if (std::ranges::find(questions.values, axattr::parent) != questions.values.end()) {
        messages.push_back(AtspiMessage::property(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Parent"));
    }
    const auto needs = textNeedsOf(questions);
    if (needs.text) {
        messages.push_back(AtspiMessage::property(object, ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount"));
        // The text itself goes with its count rather than after it: when the
        // whole text has exactly that many characters, it is the reply the
        // text's read would get (dependentMessages).
        messages.push_back(wholeTextQuestion(object));
        if (!textConventions_.contains(object.busName)) {
            messages.push_back(AtspiMessage::property(AtspiObjectPath{object.busName, ATSPI_DBUS_PATH_ROOT},
                                                      ATSPI_DBUS_INTERFACE_APPLICATION, "ToolkitName"));
        }
    }
    if (needs.selection) std::ranges::move(selectionMessages(object), std::back_inserter(messages));
    return messages;
}

std::vector<AtspiMessage> AtspiAccessibility::selectionMessages(const AtspiObjectPath& object) {
    // The first selection is asked with the count of selections: its reply
    // is used only when there is one; the caret only when there is none.
    std::vector<AtspiMessage> messages;
    messages.push_back(AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetNSelections", nullptr, "(i)"));
    messages.push_back(
        AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetSelection", g_variant_new("(i)", 0), "(ii)"));
    messages.push_back(AtspiMessage::property(object, ATSPI_DBUS_INTERFACE_TEXT, "CaretOffset"));
    return messages;
}

AtspiMessage AtspiAccessibility::wholeTextQuestion(const AtspiObjectPath& object) const {
    const auto known = textConventions_.find(object.busName);
    const auto end = known == textConventions_.end() ? AtspiTextConvention().wholeTextEnd : known->second.wholeTextEnd;
    return AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetText", g_variant_new("(ii)", 0, end), "(s)");
}

std::optional<AtspiReply> AtspiAccessibility::wholeTextOfLength(const AtspiBus::Batch& batch,
                                                                const AtspiMessage& wholeText,
                                                                const AtspiObjectPath& object, std::int32_t characters,
                                                                const AtspiDeadline& deadline) {
    auto reply = batch.replyTo(wholeText);
    if (!reply || !reply->ok() || !g_variant_is_of_type(reply->body.get(), G_VARIANT_TYPE("(s)"))) return std::nullopt;
    // Known, or answered by the batch, which asked the toolkit's name.
    const auto convention = textConvention(object, deadline);
    if (!convention.value) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(reply->body.get(), "(&s)", &text);
    if (convention.value->length(text) != characters) return std::nullopt;
    return reply;
}

std::vector<AtspiMessage> AtspiAccessibility::dependentMessages(const AtspiObjectPath& object,
                                                                const AXElementQuestions& questions,
                                                                AtspiBus::Batch& batch, const AtspiDeadline& deadline) {
    // Read from the first messages' replies (the batch answers them): this
    // sends nothing itself.
    std::vector<AtspiMessage> messages;
    const auto needs = textNeedsOf(questions);
    if (needs.text) {
        // As the first messages asked it, before the toolkit's name is known.
        const auto wholeText = wholeTextQuestion(object);
        auto count = bus_.property(object, ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount", deadline);
        if (count.ok() && g_variant_is_of_type(count.body.get(), G_VARIANT_TYPE_INT32)) {
            if (const auto characters = g_variant_get_int32(count.body.get()); characters > 0) {
                auto text = AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetText",
                                               g_variant_new("(ii)", 0, characters), "(s)");
                if (const auto whole = wholeTextOfLength(batch, wholeText, object, characters, deadline)) {
                    batch.answer(text, *whole);
                } else {
                    messages.push_back(std::move(text));
                }
            }
        }
    }
    if (needs.selection) {
        auto selections = bus_.call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetNSelections", nullptr, "(i)", deadline);
        gint32 number = 0;
        if (selections.ok()) g_variant_get(selections.body.get(), "(i)", &number);
        if (number > 0) {
            messages.push_back(
                AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_TEXT, "GetSelection", g_variant_new("(i)", 0), "(ii)"));
        }
    }
    return messages;
}

std::unique_ptr<AXReadAhead> AtspiAccessibility::readFocusAhead(std::int32_t pid, const AXElementQuestions& questions,
                                                                AXMessagingTimeout timeout) {
    const auto deadline = AtspiDeadline::after(timeout);
    if (deadline.passed() || !bus_.ensureConnected(deadline)) return nullptr;
    const auto busName = applicationBusName(pid, deadline);
    if (!busName.value) return nullptr;
    auto messages = search_.activeWindowQuestions(*busName.value);
    const bool elementAsked = !questions.values.empty() || !questions.settable.empty();
    if (const auto& tracked = tracker_.focused(); elementAsked && tracked && tracked->busName == *busName.value) {
        // focusedObject() checks the tracked object's state, which the first
        // messages ask too.
        std::ranges::move(firstMessages(*tracked, questions), std::back_inserter(messages));
    }
    auto readAhead = std::make_unique<AtspiReadAhead>(bus_);
    readAhead->batch.send(std::move(messages), deadline, AtspiLateReply::askAgain);
    return readAhead;
}

bool AtspiAccessibility::isTrackedFocus(const AXElement& element) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference || reference->kind() != AtspiElementReference::Kind::object) return false;
    const auto& tracked = tracker_.focused();
    return tracked && tracked->busName == reference->busName() && tracked->path == reference->path();
}

// ---- Writing ------------------------------------------------------------------

AXResult<bool> AtspiAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute,
                                                       AXMessagingTimeout timeout) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference) return failed<bool>(axerror::invalidUIElement);
    const auto deadline = AtspiDeadline::after(timeout);
    if (deadline.passed()) return failed<bool>(axerror::cannotComplete);
    if (reference->kind() == AtspiElementReference::Kind::application) {
        auto busName = applicationBusName(reference->pid(), deadline);
        if (!busName.value) return failed<bool>(busName.error);
    }
    if (reference->kind() != AtspiElementReference::Kind::object) return {axerror::success, false};
    return objectSettable(AtspiObjectPath{reference->busName(), reference->path()}, attribute, deadline);
}

AXResult<bool> AtspiAccessibility::objectSettable(const AtspiObjectPath& object, std::string_view attribute,
                                                  const AtspiDeadline& deadline) {
    auto interfaces = objects_.interfaces(object, deadline);
    if (!interfaces.value) return failed<bool>(interfaces.error);
    if (attribute != axattr::selectedText && attribute != axattr::value) return {axerror::success, false};
    const bool editableText =
        std::ranges::find(*interfaces.value, ATSPI_DBUS_INTERFACE_EDITABLE_TEXT) != interfaces.value->end();
    if (!editableText) return {axerror::success, false};
    auto states = objects_.states(object, deadline);
    if (!states.value) return failed<bool>(states.error);
    return {axerror::success, (*states.value & bit(ATSPI_STATE_EDITABLE)) != 0};
}

AXError AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                              const AXAttributeValue& value, AXMessagingTimeout timeout) {
    const auto* reference = AtspiElementReference::of(element);
    if (!reference) return axerror::invalidUIElement;
    const auto deadline = AtspiDeadline::after(timeout);
    if (deadline.passed()) return axerror::cannotComplete;
    if (reference->kind() == AtspiElementReference::Kind::application) {
        // No application here has the attribute, on the bus or not.
        if (attribute == axattr::manualAccessibility && processExists(reference->pid())) {
            return axerror::attributeUnsupported;
        }
        auto busName = applicationBusName(reference->pid(), deadline);
        if (!busName.value) return busName.error;
    }
    if (reference->kind() != AtspiElementReference::Kind::object) return axerror::attributeUnsupported;
    if (attribute != axattr::selectedText && attribute != axattr::value) return axerror::attributeUnsupported;
    const auto* newText = std::get_if<std::string>(&value);
    if (!newText || !unicode::isValidUTF8(*newText)) return axerror::illegalArgument;
    const AtspiObjectPath object{reference->busName(), reference->path()};
    if (attribute == axattr::value) return objects_.setTextContents(object, *newText, deadline);
    return replaceSelection(object, *newText, deadline);
}

AXError AtspiAccessibility::replaceSelection(const AtspiObjectPath& object, const std::string& newText,
                                             const AtspiDeadline& deadline) {
    // Where the text goes, asked in one round trip; the batch ends before
    // anything is written.
    const auto selection = [&] {
        AtspiBus::Batch batch(bus_);
        batch.send(selectionMessages(object), deadline);
        return objects_.selection(object, deadline);
    }();
    if (!selection.value) return selection.error;
    const auto [start, end] = *selection.value;
    const auto convention = textConvention(object, deadline);
    if (!convention.value) return convention.error;
    const auto inserted = convention.value->length(newText);
    const auto insertLength = convention.value->insertLengthOf(newText);
    if (!inserted || !insertLength || *inserted > G_MAXINT32 - start || *insertLength > G_MAXINT32) {
        return axerror::illegalArgument;
    }
    if (end > start) {
        if (const auto error = objects_.deleteText(object, start, end, deadline); error != axerror::success) {
            return error;
        }
    }
    if (!newText.empty()) {
        if (const auto error =
                objects_.insertText(object, start, newText, static_cast<std::int32_t>(*insertLength), deadline);
            error != axerror::success) {
            return error;
        }
    }
    // The text is in; a caret the toolkit would not move is not worth failing
    // a write that happened (a retry would insert it twice).
    objects_.setCaret(object, start + static_cast<std::int32_t>(*inserted), deadline);
    return axerror::success;
}

AXResult<AtspiTextConvention> AtspiAccessibility::textConvention(const AtspiObjectPath& object,
                                                                 const AtspiDeadline& deadline) {
    if (const auto known = textConventions_.find(object.busName); known != textConventions_.end()) {
        return {axerror::success, known->second};
    }
    auto toolkit = objects_.toolkitName(object.busName, deadline);
    if (toolkit.error == axerror::cannotComplete) return failed<AtspiTextConvention>(toolkit.error);
    if (!toolkit.value) return {axerror::success, AtspiTextConvention()};
    // Applications come and go; their names are never reused.
    if (textConventions_.size() >= kTextConventionsKept) textConventions_.clear();
    const auto convention = AtspiTextConvention::ofToolkit(*toolkit.value);
    textConventions_.emplace(object.busName, convention);
    return {axerror::success, convention};
}

// ---- Focus and applications -----------------------------------------------------

AXResult<AtspiObjectPath> AtspiAccessibility::focusedObject(const std::optional<std::string>& applicationBusName,
                                                            const AtspiDeadline& deadline) {
    if (const auto& tracked = tracker_.focused();
        tracked && (!applicationBusName || tracked->busName == *applicationBusName)) {
        const auto candidate = *tracked;
        auto states = objects_.states(candidate, deadline);
        if (states.value && (*states.value & bit(ATSPI_STATE_FOCUSED)) != 0) return {axerror::success, candidate};
        if (states.error == axerror::cannotComplete) return failed<AtspiObjectPath>(states.error);
        if (states.error == axerror::invalidUIElement) tracker_.forget(candidate);
    }
    auto found = searchFocus(applicationBusName, deadline);
    if (found.value) tracker_.adopt(*found.value);
    return found;
}

AXResult<AtspiObjectPath> AtspiAccessibility::searchFocus(const std::optional<std::string>& applicationBusName,
                                                          const AtspiDeadline& deadline) {
    if (applicationBusName) return search_.focusedIn(*applicationBusName, deadline);
    auto applications = objects_.applications(deadline);
    if (!applications.value) return failed<AtspiObjectPath>(applications.error);
    for (const auto& application : *applications.value) {
        // Our own windows cannot answer while this thread waits for them.
        if (bus_.processOf(application.busName, deadline).value == static_cast<std::int32_t>(::getpid())) continue;
        auto focused = search_.focusedIn(application.busName, deadline);
        if (focused.value || focused.error == axerror::cannotComplete) return focused;
    }
    return failed<AtspiObjectPath>(axerror::noValue);
}

AXResult<std::string> AtspiAccessibility::applicationBusName(std::int32_t pid, const AtspiDeadline& deadline) {
    if (auto known = applicationNames_.find(pid); known != applicationNames_.end()) {
        if (bus_.knownProcessOf(known->second) == pid) return {axerror::success, known->second};
        applicationNames_.erase(known);
    }
    if (!processExists(pid)) return failed<std::string>(axerror::invalidUIElement);
    auto applications = objects_.applications(deadline);
    if (!applications.value) return failed<std::string>(applications.error);
    for (const auto& application : *applications.value) {
        auto owner = bus_.processOf(application.busName, deadline);
        if (owner.error == axerror::cannotComplete) return failed<std::string>(owner.error);
        if (owner.value == pid) {
            applicationNames_[pid] = application.busName;
            return {axerror::success, application.busName};
        }
    }
    // Alive but not on the bus: an application without accessibility.
    return failed<std::string>(axerror::noValue);
}

AXElement AtspiAccessibility::elementFor(const AtspiObjectPath& object, const AtspiDeadline& deadline) {
    if (isRoot(object)) {
        if (auto pid = bus_.processOf(object.busName, deadline); pid.value) {
            return AtspiElementReference::application(*pid.value);
        }
    }
    return AtspiElementReference::object(object.busName, object.path);
}

}  // namespace murmo
