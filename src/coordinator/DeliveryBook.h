#pragma once

// The deliveries still in flight, by operation id. A delivery may outlive its
// operation (the operation ends at the paste, the verification reports later),
// so the book holds the operation's run until the delivery reports; cleared at
// shutdown, it lets every late report find nothing. It also keeps when the
// user is to be shown the outcome: at the paste keystroke, or, when the field
// can show whether the words arrived, once the paste's check has looked.

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace murmo {

class ShortcutOperationRun;

class DeliveryBook {
public:
    // When the user is shown how the delivery went.
    enum class Feedback {
        // When the result comes.
        atResult,
        // Already shown at the paste keystroke.
        shownAtPaste,
        // When the paste's check ends: the field was read before the paste,
        // so a look can tell whether the words arrived.
        afterCheck,
        // Never: a newer operation began before the check ended, and the
        // HUD and the cues are its own.
        withheld,
    };

    struct Delivery {
        std::string targetID;
        Feedback feedback = Feedback::atResult;
        std::shared_ptr<ShortcutOperationRun> run;
    };

    void open(const std::string& operationID, std::string targetID, std::shared_ptr<ShortcutOperationRun> run) {
        deliveries_[operationID] = Delivery{std::move(targetID), Feedback::atResult, std::move(run)};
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
    // A new operation took the HUD and the cues: the checks still running
    // end without showing anything.
    void operationBegan() {
        for (auto& [operationID, delivery] : deliveries_) {
            if (delivery.feedback == Feedback::afterCheck) delivery.feedback = Feedback::withheld;
        }
    }
    void clear() { deliveries_.clear(); }

private:
    std::map<std::string, Delivery> deliveries_;
};

}  // namespace murmo
