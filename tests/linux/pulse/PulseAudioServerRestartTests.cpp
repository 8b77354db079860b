// The sound server stopped and started again on its socket while we run:
// the shared connection is made again, the devices and the microphone
// permission follow the server away and back (each turn announced on the
// main loop), and the dictation capture fails at once while the server is
// gone and records again once it is back, with and without voice
// processing. A server of the test's own, so the session's stays up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "input/VoiceProcessingAudioCapture.h"
#include "platform/linux/pulse/PulseAudioContext.h"
#include "platform/linux/pulse/PulseAudioDevices.h"
#include "platform/linux/pulse/PulseAudioEngineFactory.h"
#include "platform/linux/pulse/PulseAudioPlaybackTarget.h"
#include "platform/linux/pulse/PulseMicrophonePermission.h"
#include "runtime/ManualLoop.h"
#include "runtime/SerialQueue.h"
#include "runtime/SystemIdGenerator.h"
#include "support/pulse/PrivatePulseServer.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulseServer;

// Far beyond what a quiet machine takes: the connection is made again within
// a second or two of the server's return.
constexpr Duration kWait = 30s;

class PulseAudioServerRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started =
            PrivatePulseServer::start([this](const std::function<bool()>& done, std::chrono::milliseconds patience) {
                return main.pumpUntil(done, patience);
            });
        ASSERT_TRUE(started) << started.error().message;
        server = std::move(*started);
        auto connected = PulseAudioContext::connect("murmo-restart-test", kWait, server->address());
        ASSERT_TRUE(connected) << connected.error().message;
        context = *connected;
        auto created = PulseAudioDevices::create(context, kWait);
        ASSERT_TRUE(created) << created.error().message;
        devices = *created;
        permission = std::make_shared<PulseMicrophonePermission>(main, devices, devices);
        announcement = permission->observeStatusChanges([this] { ++announcements; });
        capture = VoiceProcessingAudioCapture::create(
            {std::make_shared<PulseAudioEngineFactory>(context, std::make_shared<PulseAudioPlaybackTarget>()), devices,
             permission, main, std::make_shared<SerialQueue>(VoiceProcessingAudioCapture::kRecoveryQueueLabel),
             std::make_shared<SystemIdGenerator>()});
    }

    void TearDown() override {
        if (capture) capture->reset();
    }

    // The capture as the dictation starts it; the error's code when it
    // refuses.
    std::string startCapture(NativeAudioCaptureMode mode) {
        chunks = 0;
        if (auto prepared = capture->prepare(mode, std::nullopt); !prepared)
            return std::string(prepared.error().code());
        auto started = capture->start([this](AudioChunk) { ++chunks; }, {});
        return started ? std::string() : std::string(started.error().code());
    }

    // The permission reads `status` and the main loop has been told
    // `announced` turns so far.
    bool permissionSettlesAt(MicrophoneAuthorizationStatus status, int announced) {
        return main.pumpUntil([&] { return permission->authorizationStatus() == status && announcements == announced; },
                              kWait);
    }

    ManualLoop main;
    std::unique_ptr<PrivatePulseServer> server;
    std::shared_ptr<PulseAudioContext> context;
    std::shared_ptr<PulseAudioDevices> devices;
    std::shared_ptr<PulseMicrophonePermission> permission;
    ObserverHandle announcement;
    int announcements = 0;
    std::shared_ptr<VoiceProcessingAudioCapture> capture;
    std::atomic<int> chunks{0};
};

TEST_F(PulseAudioServerRestartTest, TheMicrophoneGoesWithTheServerAndComesBackWithItOnTheSameSocket) {
    ASSERT_EQ(permission->authorizationStatus(), MicrophoneAuthorizationStatus::authorized);
    int announced = 0;
    for (const auto mode : {NativeAudioCaptureMode::raw, NativeAudioCaptureMode::voiceProcessed}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        ASSERT_EQ(startCapture(mode), "");
        EXPECT_TRUE(main.pumpUntil([&] { return chunks >= 3; }, kWait)) << "no audio before the server stopped";
        capture->stop();

        const auto stopped = server->stop();
        ASSERT_TRUE(stopped) << stopped.error().message;
        EXPECT_TRUE(permissionSettlesAt(MicrophoneAuthorizationStatus::restricted, ++announced));
        EXPECT_EQ(devices->deviceIDs(), std::nullopt);
        EXPECT_EQ(startCapture(mode), "microphone_permission_restricted");

        const auto restarted = server->restart();
        ASSERT_TRUE(restarted) << restarted.error().message;
        EXPECT_TRUE(permissionSettlesAt(MicrophoneAuthorizationStatus::authorized, ++announced));
        EXPECT_TRUE(
            main.pumpUntil([&] { return devices->defaultDevice(DefaultAudioDevice::input).value_or(0) != 0; }, kWait))
            << "the server's defaults were not read again";
        ASSERT_EQ(startCapture(mode), "");
        EXPECT_TRUE(main.pumpUntil([&] { return chunks >= 3; }, kWait)) << "no audio after the server came back";
        capture->stop();
    }
}

}  // namespace
}  // namespace murmo
