#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/ObserverHandle.h"

namespace murmo {

// Accessibility error codes, as numbers: callers compare and log them, and the
// retry rules branch on exact values.
using AXError = std::int32_t;

namespace axerror {
inline constexpr AXError success = 0;
inline constexpr AXError failure = -25200;
inline constexpr AXError illegalArgument = -25201;
inline constexpr AXError invalidUIElement = -25202;
inline constexpr AXError invalidUIElementObserver = -25203;
inline constexpr AXError cannotComplete = -25204;
inline constexpr AXError attributeUnsupported = -25205;
inline constexpr AXError actionUnsupported = -25206;
inline constexpr AXError notificationUnsupported = -25207;
inline constexpr AXError notImplemented = -25208;
inline constexpr AXError notificationAlreadyRegistered = -25209;
inline constexpr AXError notificationNotRegistered = -25210;
inline constexpr AXError apiDisabled = -25211;
inline constexpr AXError noValue = -25212;
inline constexpr AXError parameterizedAttributeUnsupported = -25213;
inline constexpr AXError notEnoughPrecision = -25214;
}  // namespace axerror

// Attribute names the application reads or writes.
namespace axattr {
inline constexpr std::string_view focusedApplication = "AXFocusedApplication";
inline constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view parent = "AXParent";
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view selectedText = "AXSelectedText";
inline constexpr std::string_view selectedTextRange = "AXSelectedTextRange";
// Asks an application that builds its tree lazily to expose all of it.
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
}  // namespace axattr

// Messaging time-out in seconds. Every call that messages another process
// takes one explicitly; a call that cannot be answered in time fails with
// axerror::cannotComplete.
using AXMessagingTimeout = float;

// What the platform applies to an element nobody has given a time-out.
inline constexpr AXMessagingTimeout kAXDefaultMessagingTimeoutSeconds = 6.0f;

// A text range in UTF-16 code units, as the platform counts text.
struct AXTextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXTextRange&) const = default;
};

// The backend's own reference to one element. Equality and hash define
// element identity: two references to the same element are equal.
class AXElementReference {
public:
    virtual ~AXElementReference() = default;
    virtual bool isEqual(const AXElementReference& other) const = 0;
    virtual std::size_t hashValue() const = 0;
};

// A retained reference to an accessibility element: a plain copyable value.
// A default-constructed one refers to nothing.
class AXElement {
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<const AXElementReference> reference) : reference_(std::move(reference)) {}

    explicit operator bool() const { return reference_ != nullptr; }
    const AXElementReference* reference() const { return reference_.get(); }

    friend bool operator==(const AXElement& a, const AXElement& b) {
        if (!a.reference_ || !b.reference_) return a.reference_ == b.reference_;
        return a.reference_ == b.reference_ || a.reference_->isEqual(*b.reference_);
    }
    std::size_t hash() const { return reference_ ? reference_->hashValue() : 0; }

private:
    std::shared_ptr<const AXElementReference> reference_;
};

// A value of a type the application does not interpret (an array, say).
struct AXOtherValue {
    bool operator==(const AXOtherValue&) const = default;
};

using AXAttributeValue = std::variant<AXElement, std::string, bool, std::int64_t, double, AXTextRange, AXOtherValue>;

// The outcome of one call: an error code, and a value only when the call
// succeeded and produced one.
template <class T>
struct AXResult {
    AXError error = axerror::failure;
    std::optional<T> value{};
};

// The value a read gave, when it succeeded with one of type T; an error, or a
// value of another type, is no value.
template <class T>
std::optional<T> typedValue(const AXResult<AXAttributeValue>& result) {
    if (result.error != axerror::success || !result.value) return std::nullopt;
    if (const auto* value = std::get_if<T>(&*result.value)) return *value;
    return std::nullopt;
}

// Several questions about one element, asked together: attributes whose
// values are copied, and attributes asked whether they are settable.
struct AXElementQuestions {
    std::vector<std::string_view> values;
    std::vector<std::string_view> settable;
};

// The answers, in the order of the questions; each the one its single call
// would give.
struct AXElementAnswers {
    std::vector<AXResult<AXAttributeValue>> values;
    std::vector<AXResult<bool>> settable;
};

// Replies asked for ahead of the calls that use them (see
// Accessibility::readFocusAhead); they are used while this lives.
class AXReadAhead {
public:
    virtual ~AXReadAhead() = default;
};

// The accessibility interface of the desktop. Main thread only. Calls block
// the caller until the other process answers or the time-out passes.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use the accessibility interface at all.
    virtual bool isProcessTrusted() = 0;
    // The same check, showing the system's prompt when the process is not
    // trusted.
    virtual bool isProcessTrustedWithPrompt() = 0;
    // Calls `onChange` on the main thread, while the handle lives, each time
    // the answer of isProcessTrusted() may have changed by itself (the
    // accessibility bus came or went). A desktop that gives no such notice
    // never calls it.
    virtual ObserverHandle observeTrustChanges(std::function<void()> onChange) {
        (void)onChange;
        return {};
    }

    // Creating an element sends no message. An application element for a
    // process that has none answers its calls with an error.
    virtual AXElement applicationElement(std::int32_t pid) = 0;
    virtual AXElement systemWideElement() = 0;

    // The process that owns the element (sends no message).
    virtual AXResult<std::int32_t> ownerPID(const AXElement& element) = 0;

    virtual AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute,
                                                          AXMessagingTimeout timeout) = 0;
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute,
                                               AXMessagingTimeout timeout) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                                      const AXAttributeValue& value, AXMessagingTimeout timeout) = 0;

    // Asks every question about `element` within the one time-out. A backend
    // that messages another process sends the messages together, so a batch
    // costs about one round trip; this one asks them one after the other, as
    // the single calls would.
    virtual AXElementAnswers readAttributes(const AXElement& element, const AXElementQuestions& questions,
                                            AXMessagingTimeout timeout);

    // Whether the last focus event the desktop sent names `element` (and no
    // event since took the focus from it). Sends nothing. A backend that does
    // not follow focus events answers false: callers then search for the
    // focus as they would without it.
    virtual bool isTrackedFocus(const AXElement& element);

    // Asks at once what finding application `pid`'s focused window and its
    // focused element, and asking `questions` of the element the last focus
    // event named, start with; with no questions, only the window's. While
    // the returned scope lives, a call that would send one of those messages
    // takes its reply instead, so those reads cost about one round trip
    // together rather than one each. Every answer is the one the call gives
    // without it: a reply that did not come within `timeout` is not kept (the
    // call that needs it asks again with its own time-out), and a focus that
    // moved is searched for as before. Nothing may be written while the scope
    // lives. A backend with nothing to send ahead may return null.
    virtual std::unique_ptr<AXReadAhead> readFocusAhead(std::int32_t pid, const AXElementQuestions& questions,
                                                        AXMessagingTimeout timeout);
};

}  // namespace murmo

template <>
struct std::hash<murmo::AXElement> {
    std::size_t operator()(const murmo::AXElement& element) const noexcept { return element.hash(); }
};
