#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/MurmoCoreClient.h"
#include "engine/SettingsPollTicker.h"
#include "platform/AudioDevices.h"
#include "runtime/MainLoop.h"

namespace murmo {

struct SettingsPollPorts {
    MainLoop& loop;
    std::shared_ptr<MurmoCoreClient> client;
    // Read on the ticker's thread: its queries are safe from any thread.
    std::shared_ptr<const AudioDevices> audioDevices;
    std::shared_ptr<SettingsPollTicker> ticker;
};

// The engine's settings, asked for on every tick: first the audio route, as
// the audio devices have it now, then the settings request. A tick touches no
// main-thread state, so one that finds nothing new wakes nobody: the client
// drops an unchanged reply on its transport's thread, and the desktop context
// is published (on the main loop) only when its owner said it changed. While
// a shortcut capture runs, ticks send nothing.
class SettingsPoll {
public:
    // Main thread. `requestNumber` grows with each request in the order they
    // went out, so the owner can drop a reply older than one it applied.
    using ReplyHandler = std::function<void(std::uint64_t requestNumber, Result<ShortcutSettingsResponse> reply,
                                            const SettingsReplyReceipt& receipt)>;
    // Main thread. Whether everything the context's providers held was
    // handed over (or nothing ever will be); false asks again at the next
    // tick.
    using ContextPublisher = std::function<bool()>;

    SettingsPoll(SettingsPollPorts ports, ReplyHandler onReply, ContextPublisher publishContext);
    ~SettingsPoll();
    SettingsPoll(const SettingsPoll&) = delete;
    SettingsPoll& operator=(const SettingsPoll&) = delete;

    // Main thread: one tick now, then one each `interval` on the ticker.
    void start(Duration interval);
    // Main thread: once this returns, no tick runs or will run.
    void stop();

    // Any thread.
    void tick();
    void requestSettings(SettingsReplyDelivery delivery);
    void setPausedForShortcutCapture(bool paused) { pausedForCapture_.store(paused); }
    // The desktop context's inputs moved: the next tick publishes it.
    void contextChanged() { contextDue_->store(true); }

private:
    void publishContextIfDue();

    SettingsPollPorts ports_;
    // Set once; only copied from other threads.
    const ReplyHandler onReply_;
    const ContextPublisher publishContext_;
    // Numbering and sending under one lock: numbers follow the send order.
    std::mutex sendMutex_;
    std::uint64_t requestsSent_ = 0;  // guarded by sendMutex_
    std::atomic<bool> pausedForCapture_{false};
    // Shared with a posted publish, which may run after the poll has gone.
    const std::shared_ptr<std::atomic<bool>> contextDue_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace murmo
