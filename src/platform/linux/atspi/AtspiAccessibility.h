#pragma once

// The accessibility port over the AT-SPI2 accessibility bus.
//
// Calls: every message is a GDBus call on the main thread with the time-out
// the caller gave (see AtspiBus for why not libatspi); one port call may send
// several messages, all within that one time-out, so a hung application costs
// at most the time-out asked for, whatever its age. An application that has
// exited answers invalidUIElement at once (the bus daemon replies for it).
//
// Focus: an AtspiFocusTracker follows "object:state-changed:focused" events
// once the bus is connected (on first use, or startFocusTracking()); its
// events arrive only while the main loop (GLib's default main context) runs.
// The system-wide element's focus is the tracker's, checked to still hold the
// FOCUSED state; focus the tracker has not seen (it existed before, or the
// focused object is gone) is searched for in the active windows, within the
// call's time-out (a walk of the window's tree: GTK 4.8 offers no Collection
// interface to query). The tracker also feeds isSecureTextFocused(), which
// sends nothing.
//
// Attributes (the application reads no others):
//   system-wide: AXFocusedApplication, AXFocusedUIElement, AXRole.
//   application (by pid, resolved on use through the registry's list and the
//     bus daemon's pid of each name): AXFocusedUIElement, AXFocusedWindow,
//     AXRole. A process with nothing on the bus answers noValue; a pid with no
//     process invalidUIElement.
//   object: AXRole and AXSubrole from the role table (AtspiRoles), AXParent,
//     AXValue and AXSelectedText (Text), AXSelectedTextRange (UTF-16 code
//     units, converted from AT-SPI's character offsets). AXSelectedText is
//     settable on editable text (EditableText): the selection is replaced and
//     the caret left after the inserted text. AXValue is settable there too
//     (the whole text).
//   AXManualAccessibility: unsupported everywhere, as an application without
//   it answers.
// Errors: time-out cannotComplete, object or application gone
// invalidUIElement, missing interface attributeUnsupported, nothing focused
// noValue, accessibility bus unreachable apiDisabled.
//
// Identity: an object by its bus name and object path, an application by its
// pid; creating an element sends nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiBatch.h"
#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiFocusSearch.h"
#include "platform/linux/atspi/AtspiFocusTracker.h"
#include "platform/linux/atspi/AtspiObjects.h"
#include "runtime/ObserverList.h"

namespace murmo {

class AtspiElementReference;

class AtspiAccessibility final : public Accessibility {
public:
    // Sends nothing: the bus is connected on first use.
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    // Connects to the accessibility bus now and starts following the focus;
    // false when the bus cannot be reached within the time-out.
    bool startFocusTracking(AXMessagingTimeout timeout);
    // Whether the focused element (as the tracker last saw it) is password
    // text. Sends nothing: the secure-input probe of XInputActivity.
    bool isSecureTextFocused() const { return tracker_.focusedIsPassword(); }

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    // Watches the accessibility bus's launcher on the session bus from the
    // first observer on: a bus that comes back is connected again at once (the
    // focus followed from then on), and the observers hear of each change of
    // isProcessTrusted().
    ObserverHandle observeTrustChanges(std::function<void()> onChange) override;
    AXElement applicationElement(std::int32_t pid) override;
    AXElement systemWideElement() override;
    AXResult<std::int32_t> ownerPID(const AXElement& element) override;
    AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute,
                                                  AXMessagingTimeout timeout) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute,
                                       AXMessagingTimeout timeout) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXAttributeValue& value,
                              AXMessagingTimeout timeout) override;
    // An object's questions go out as one batch (see AtspiBatch); the
    // system-wide and application elements are asked one by one.
    AXElementAnswers readAttributes(const AXElement& element, const AXElementQuestions& questions,
                                    AXMessagingTimeout timeout) override;
    // The tracker's focus is the object (sends nothing).
    bool isTrackedFocus(const AXElement& element) override;
    // One batch, kept open while the scope lives: the application's window
    // questions (as activeWindow asks them), and when the tracker names an
    // object of that application, the first messages of a batch of
    // `questions` to it (its state among them). What follows from their
    // replies (the text once its length is known) is asked by the call.
    std::unique_ptr<AXReadAhead> readFocusAhead(std::int32_t pid, const AXElementQuestions& questions,
                                                AXMessagingTimeout timeout) override;

private:
    void busPresenceChanged();
    AXResult<AXAttributeValue> copySystemWide(std::string_view attribute, const AtspiDeadline& deadline);
    AXResult<AXAttributeValue> copyApplication(std::int32_t pid, std::string_view attribute,
                                               const AtspiDeadline& deadline);
    AXResult<AXAttributeValue> copyObject(const AtspiObjectPath& object, std::string_view attribute,
                                          const AtspiDeadline& deadline);
    AXResult<AXAttributeValue> roleOf(const AtspiObjectPath& object, bool subrole, const AtspiDeadline& deadline);
    AXResult<AXAttributeValue> parentOf(const AtspiObjectPath& object, const AtspiDeadline& deadline);
    AXResult<AXAttributeValue> selectedTextOf(const AtspiObjectPath& object, bool asRange,
                                              const AtspiDeadline& deadline);
    AXResult<bool> objectSettable(const AtspiObjectPath& object, std::string_view attribute,
                                  const AtspiDeadline& deadline);
    // The messages a batch of questions starts with, and those that follow
    // from their replies.
    std::vector<AtspiMessage> firstMessages(const AtspiObjectPath& object, const AXElementQuestions& questions) const;
    std::vector<AtspiMessage> dependentMessages(const AtspiObjectPath& object, const AXElementQuestions& questions,
                                                AtspiBus::Batch& batch, const AtspiDeadline& deadline);
    // What a read of the object's selection asks, to be asked at once.
    static std::vector<AtspiMessage> selectionMessages(const AtspiObjectPath& object);
    // GetText for the whole text, as the application's toolkit is known to
    // read it so far (sends nothing).
    AtspiMessage wholeTextQuestion(const AtspiObjectPath& object) const;
    // The batch's reply to `wholeText` when it holds exactly `characters`
    // characters: then the reply a read of those characters gets.
    std::optional<AtspiReply> wholeTextOfLength(const AtspiBus::Batch& batch, const AtspiMessage& wholeText,
                                                const AtspiObjectPath& object, std::int32_t characters,
                                                const AtspiDeadline& deadline);
    AXError replaceSelection(const AtspiObjectPath& object, const std::string& text, const AtspiDeadline& deadline);
    // How the object's application counts text; the protocol's own when it
    // names no toolkit. A toolkit that did not answer in time is no answer:
    // counting in the wrong units would cut or misplace text.
    AXResult<AtspiTextConvention> textConvention(const AtspiObjectPath& object, const AtspiDeadline& deadline);

    // The focused object: the tracker's while it still holds the focus,
    // otherwise searched for (in one application, or in every one).
    AXResult<AtspiObjectPath> focusedObject(const std::optional<std::string>& applicationBusName,
                                            const AtspiDeadline& deadline);
    // The focus as the accessibility tree shows it, without the tracker.
    AXResult<AtspiObjectPath> searchFocus(const std::optional<std::string>& applicationBusName,
                                          const AtspiDeadline& deadline);
    // The bus name of the application of `pid`: noValue when the process is
    // alive but not on the bus, invalidUIElement when there is no process.
    AXResult<std::string> applicationBusName(std::int32_t pid, const AtspiDeadline& deadline);
    // The element for an object: an application's root reads as the
    // application.
    AXElement elementFor(const AtspiObjectPath& object, const AtspiDeadline& deadline);

    AtspiBus bus_;
    AtspiObjects objects_{bus_};
    AtspiFocusSearch search_{objects_};
    AtspiFocusTracker tracker_;
    ObserverList<> trustObservers_;
    // What the trust observers were last told.
    bool toldTrusted_ = false;
    std::unordered_map<std::int32_t, std::string> applicationNames_;
    // By bus name, which the bus never gives to another connection.
    static constexpr std::size_t kTextConventionsKept = 256;
    std::unordered_map<std::string, AtspiTextConvention> textConventions_;
};

}  // namespace murmo
