#include "engine/SettingsPoll.h"

#include <utility>

#include "input/NativeAudioRoute.h"

namespace murmo {

SettingsPoll::SettingsPoll(SettingsPollPorts ports, ReplyHandler onReply, ContextPublisher publishContext)
    : ports_(std::move(ports)), onReply_(std::move(onReply)), publishContext_(std::move(publishContext)) {}

SettingsPoll::~SettingsPoll() { stop(); }

void SettingsPoll::start(Duration interval) {
    // The context's providers were never asked: the first tick asks them.
    contextChanged();
    ports_.ticker->start(interval, [this] { tick(); });
    tick();
}

void SettingsPoll::stop() { ports_.ticker->stop(); }

void SettingsPoll::tick() {
    if (pausedForCapture_.load()) return;
    ports_.client->reportAudioRoute(NativeAudioRoute::current(*ports_.audioDevices));
    requestSettings(SettingsReplyDelivery::unlessKept);
    publishContextIfDue();
}

void SettingsPoll::requestSettings(SettingsReplyDelivery delivery) {
    const std::scoped_lock lock(sendMutex_);
    const auto number = ++requestsSent_;
    ports_.client->pollShortcutSettings(delivery, [onReply = onReply_, number](Result<ShortcutSettingsResponse> reply,
                                                                               const SettingsReplyReceipt& receipt) {
        if (onReply) onReply(number, std::move(reply), receipt);
    });
}

void SettingsPoll::publishContextIfDue() {
    if (!contextDue_->exchange(false)) return;
    ports_.loop.post([publish = publishContext_, due = contextDue_] {
        if (publish && !publish()) due->store(true);
    });
}

}  // namespace murmo
