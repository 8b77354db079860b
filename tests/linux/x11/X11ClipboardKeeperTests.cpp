// The clipboard keeper (murmo-clipboard-keeper) holds what the pasteboard
// owned once it goes away without a clipboard manager on the desktop: every
// target byte for byte, large ones in INCR chunks, until another client
// takes the clipboard, and then it exits. An empty clipboard is handed on to
// nobody, and a copy newer than the handoff wins over it. The handoff it
// reads is taken whole or not at all.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11ClipboardHandoff.h"
#include "platform/linux/x11/X11ClipboardKeeperLaunch.h"
#include "platform/linux/x11/X11ClipboardPasteboard.h"
#include "support/ClipboardOwnerProcess.h"
#include "support/ProcessProbes.h"
#include "support/RunningApplication.h"
#include "support/linux/MainContextPump.h"

namespace murmo {
namespace {

using testing::ClipboardOwnerProcess;

constexpr auto kPatience = std::chrono::seconds(30);
const std::string kText = "Grüße, naïve café — dictated 👋🏽";
const PasteboardBytes kPNG{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R', 0, 0xff, 0};
// Above the keeper's chunk size: it goes out in INCR chunks.
constexpr std::size_t kLargeSize = std::size_t{1} << 20;

// The keepers this test process started that still run.
std::vector<pid_t> runningKeepers() { return testing::childrenRunning(::getpid(), MURMO_CLIPBOARD_KEEPER_PATH); }

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::ranges::sort(names);
    return names;
}

class X11ClipboardKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = X11ClipboardPasteboard::open({}, X11ClipboardPasteboard::kLimits,
                                                   std::filesystem::path(MURMO_CLIPBOARD_KEEPER_PATH));
        ASSERT_TRUE(opened) << opened.error().message;
        pasteboard = std::move(*opened);
    }

    std::unique_ptr<ClipboardOwnerProcess> launchOwner() {
        auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
        EXPECT_TRUE(launched) << launched.error().message;
        return launched ? std::move(*launched) : nullptr;
    }

    std::unique_ptr<X11ClipboardPasteboard> pasteboard;
};

TEST_F(X11ClipboardKeeperTest, ServesEveryTargetByteForByteUntilAnotherClientTakesTheClipboardThenExits) {
    PasteboardItem item = PasteboardItem::plainText(kText);
    item.representations.push_back({"image/png", kPNG});
    item.representations.push_back({"application/x-large", ClipboardOwnerProcess::pattern(kLargeSize)});
    ASSERT_TRUE(pasteboard->replaceContents({item}));

    // Back once the keeper owns the clipboard.
    pasteboard.reset();
    const auto keepers = runningKeepers();
    ASSERT_EQ(keepers.size(), 1U);
    auto reader = launchOwner();
    ASSERT_TRUE(reader);
    EXPECT_EQ(sorted(reader->targets().value_or(std::vector<std::string>{})),
              sorted({"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8", "image/png",
                      "application/x-large"}));
    EXPECT_EQ(reader->read("UTF8_STRING"), pasteboardBytes(kText));
    EXPECT_EQ(reader->read("text/plain;charset=utf-8"), pasteboardBytes(kText));
    EXPECT_EQ(reader->read("image/png"), kPNG);
    EXPECT_TRUE(reader->read("application/x-large") == ClipboardOwnerProcess::pattern(kLargeSize))
        << "the large target did not arrive whole";

    ASSERT_TRUE(reader->offer("UTF8_STRING", pasteboardBytes("newer")));
    ASSERT_TRUE(reader->own());
    EXPECT_TRUE(testing::waitUntilGone(keepers.front(), kPatience)) << "the keeper outlived its clipboard";
    EXPECT_EQ(reader->read("UTF8_STRING"), pasteboardBytes("newer"));
}

TEST_F(X11ClipboardKeeperTest, AnEmptyClipboardIsHandedOnToNobody) {
    pasteboard->clearContents();
    pasteboard.reset();
    EXPECT_TRUE(runningKeepers().empty());
    auto reader = launchOwner();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->targets(), std::nullopt);
}

TEST_F(X11ClipboardKeeperTest, ACopyNewerThanTheHandoffKeepsTheClipboard) {
    auto owner = launchOwner();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(owner->offer("UTF8_STRING", pasteboardBytes("newer")));
    ASSERT_TRUE(owner->own());
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    // A server time from long before the owner's copy.
    const X11ClipboardHandoff stale{.displayName = display,
                                    .serverTime = 1,
                                    .targets = {{.target = "UTF8_STRING", .bytes = pasteboardBytes("older")}}};

    EXPECT_FALSE(
        handOnToClipboardKeeper(MURMO_CLIPBOARD_KEEPER_PATH, stale, std::chrono::steady_clock::now() + kPatience));
    EXPECT_EQ(owner->read("UTF8_STRING"), pasteboardBytes("newer"));
    EXPECT_TRUE(testing::pumpUntil([] { return runningKeepers().empty(); }, kPatience)) << "the keeper stayed";
}

TEST(X11ClipboardHandoffTest, IsReadWholeOrNotAtAll) {
    const X11ClipboardHandoff handoff{.displayName = ":7",
                                      .serverTime = 0xfedcba98UL,
                                      .targets = {{.target = "UTF8_STRING", .bytes = pasteboardBytes(kText)},
                                                  {.target = "image/png", .bytes = kPNG},
                                                  {.target = "application/x-empty", .bytes = {}}}};
    const auto bytes = encodeClipboardHandoff(handoff);
    EXPECT_EQ(decodeClipboardHandoff(bytes), handoff);

    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_EQ(decodeClipboardHandoff(std::span(bytes).first(length)), std::nullopt) << "cut at " << length;
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decodeClipboardHandoff(longer), std::nullopt) << "with a byte after it";
    auto nameless = handoff;
    nameless.targets.front().target.clear();
    EXPECT_EQ(decodeClipboardHandoff(encodeClipboardHandoff(nameless)), std::nullopt) << "a target without a name";
}

}  // namespace
}  // namespace murmo
