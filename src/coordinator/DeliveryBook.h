#pragma once

// The deliveries still in flight, by operation id. A delivery may outlive its
// operation (the operation ends at the paste, the verification reports later),
// so the book holds the operation's run until the delivery reports; cleared at
// shutdown, it lets every late report find nothing.

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace murmo {

class ShortcutOperationRun;

class DeliveryBook {
public:
    struct Delivery {
        std::string targetID;
        // Success was already shown at the paste.
        bool uiCompleted = false;
        std::shared_ptr<ShortcutOperationRun> run;
    };

    void open(const std::string& operationID, std::string targetID, std::shared_ptr<ShortcutOperationRun> run) {
        deliveries_[operationID] = Delivery{std::move(targetID), false, std::move(run)};
    }
    Delivery* find(const std::string& operationID) {
        auto found = deliveries_.find(operationID);
        return found == deliveries_.end() ? nullptr : &found->second;
    }
    // The delivery of `operationID` to `targetID`, taken out of the book.
    std::optional<Delivery> close(const std::string& operationID, const std::string& targetID) {
        auto found = deliveries_.find(operationID);
        if (found == deliveries_.end() || found->second.targetID != targetID) return std::nullopt;
        auto delivery = std::move(found->second);
        deliveries_.erase(found);
        return delivery;
    }
    void clear() { deliveries_.clear(); }

private:
    std::map<std::string, Delivery> deliveries_;
};

}  // namespace murmo
