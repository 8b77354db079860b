#pragma once

// The accessibility interface of a desktop without one (no X display, or no
// accessibility bus to reach): the process is not trusted, with or without
// the prompt (there is none to show), and every call that would message
// another process fails with apiDisabled, the error of an interface the
// system has switched off. Elements are still made, as the interface makes
// them without a message: the system-wide one and one per pid, equal when
// they name the same thing, so callers that compare them stay sound.

#include "platform/Accessibility.h"

namespace murmo {

class UnavailableAccessibility final : public Accessibility {
public:
    bool isProcessTrusted() override { return false; }
    bool isProcessTrustedWithPrompt() override { return false; }

    AXElement applicationElement(std::int32_t pid) override;
    AXElement systemWideElement() override;

    AXResult<std::int32_t> ownerPID(const AXElement& element) override;
    AXResult<AXAttributeValue> copyAttributeValue(const AXElement& element, std::string_view attribute,
                                                  AXMessagingTimeout timeout) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute,
                                       AXMessagingTimeout timeout) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXAttributeValue& value,
                              AXMessagingTimeout timeout) override;
};

}  // namespace murmo
