#include "platform/unavailable/UnavailableAccessibility.h"

#include <functional>

namespace murmo {

namespace {

// The system-wide element, or an application's by pid.
class UnavailableElementReference final : public AXElementReference {
public:
    static constexpr std::int64_t kSystemWide = -1;

    explicit UnavailableElementReference(std::int64_t pid) : pid_(pid) {}

    bool isEqual(const AXElementReference& other) const override {
        const auto* same = dynamic_cast<const UnavailableElementReference*>(&other);
        return same && same->pid_ == pid_;
    }
    std::size_t hashValue() const override { return std::hash<std::int64_t>{}(pid_); }

private:
    std::int64_t pid_;
};

}  // namespace

AXElement UnavailableAccessibility::applicationElement(std::int32_t pid) {
    return AXElement(std::make_shared<UnavailableElementReference>(pid));
}

AXElement UnavailableAccessibility::systemWideElement() {
    return AXElement(std::make_shared<UnavailableElementReference>(UnavailableElementReference::kSystemWide));
}

AXResult<std::int32_t> UnavailableAccessibility::ownerPID(const AXElement&) { return {axerror::apiDisabled}; }

AXResult<AXAttributeValue> UnavailableAccessibility::copyAttributeValue(const AXElement&, std::string_view,
                                                                        AXMessagingTimeout) {
    return {axerror::apiDisabled};
}

AXResult<bool> UnavailableAccessibility::isAttributeSettable(const AXElement&, std::string_view, AXMessagingTimeout) {
    return {axerror::apiDisabled};
}

AXError UnavailableAccessibility::setAttributeValue(const AXElement&, std::string_view, const AXAttributeValue&,
                                                    AXMessagingTimeout) {
    return axerror::apiDisabled;
}

}  // namespace murmo
