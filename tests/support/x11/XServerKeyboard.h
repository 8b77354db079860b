#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/x11/X11Connection.h"
#include "runtime/Error.h"

namespace murmo::testing {

// The X server's own keyboard ("Xvfb keyboard"), to play the user: keys faked
// on it with XTestFakeDeviceKeyEvent carry that device's source id in raw
// events, as a person's typing would, unlike XTestFakeKeyEvent's keys, which
// come from the XTEST device the application itself posts through. Owns its
// own connection; needs XInput 2, XTest and SYNC.
class XServerKeyboard {
public:
    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached
    // or has no keyboard of its own.
    static Result<std::unique_ptr<XServerKeyboard>> open(const std::string& displayName = {});
    ~XServerKeyboard();
    XServerKeyboard(const XServerKeyboard&) = delete;
    XServerKeyboard& operator=(const XServerKeyboard&) = delete;

    // The keyboard's XInput device id: the source id of its raw events.
    int deviceId() const { return deviceId_; }

    // Each returns once the server has processed the key.
    void press(unsigned keycode);
    void release(unsigned keycode);
    void tap(unsigned keycode);
    // Keeps the keys pressed so far down until the server has repeated the
    // last one a few times: until the server's own clock has gone its repeat
    // delay and three intervals on (a user's hold of a second or so). A key
    // the keyboard map withholds repeats to no client, so the server's clock
    // is what tells. False when the server never said so.
    [[nodiscard]] bool holdThroughRepeats();

private:
    struct OpenDevice;
    // How long past the hold the server's word is awaited.
    static constexpr std::chrono::seconds kAlarmPatience{30};

    XServerKeyboard(std::unique_ptr<X11Connection> connection, std::unique_ptr<OpenDevice> device, int deviceId,
                    int syncEventBase);
    void fake(unsigned keycode, bool press);
    // Whether the SYNC alarm `alarm` rang within `patience`.
    bool awaitAlarm(unsigned long alarm, std::chrono::milliseconds patience);

    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<OpenDevice> device_;
    int deviceId_;
    int syncEventBase_;
};

}  // namespace murmo::testing
