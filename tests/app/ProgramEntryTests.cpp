#include "app/ProgramEntry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sim/SequentialIdGenerator.h"
#include "runtime/FileDescriptor.h"

namespace murmo {
namespace {

// Everything written to a pipe standing for standard error.
class CapturedErrors {
public:
    int writeEnd() const { return ends_.write.get(); }
    std::string text() const {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read(ends_.read.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, got);
        return text;
    }

private:
    Pipe ends_ = openPipe(O_CLOEXEC | O_NONBLOCK).value_or(Pipe{});
};

TEST(ProgramEntryTest, WithoutALoopbackPortTheProgramSaysSoInOneLine) {
    CapturedErrors errors;
    SequentialIdGenerator ids;
    ProgramEntryServices services{
        .errorOutput = errors.writeEnd(), .reservePort = [] {
            return Result<std::uint16_t>(std::unexpected(Error("POSIX", EADDRINUSE, "Address already in use", "bind")));
        }};

    EXPECT_EQ(makeLaunchConfiguration(ids, services), std::nullopt);
    EXPECT_EQ(errors.text(), "murmo: no loopback port could be reserved for the Dorvex core; not starting.\n");
}

TEST(ProgramEntryTest, WithoutADisplayTheProgramSaysSoInOneLineAndExitsWith1BeforeReservingAPort) {
    CapturedErrors errors;
    bool reserved = false;
    ProgramEntryServices services{
        .errorOutput = errors.writeEnd(),
        .reservePort =
            [&reserved] {
                reserved = true;
                return Result<std::uint16_t>(45123);
            },
        .openDisplay =
            [](std::string_view) { return fail("GtkDisplay", 1, "cannot open the X display (DISPLAY is not set)"); },
    };
    std::vector<char*> arguments{const_cast<char*>("murmo")};

    EXPECT_EQ(runMurmo(arguments, services), kCannotStartStatus);
    EXPECT_EQ(errors.text(),
              "murmo: needs an X11 display and has none: cannot open the X display (DISPLAY is not set); not "
              "starting.\n");
    EXPECT_FALSE(reserved);
}

TEST(ProgramEntryTest, TheDeliverySmokeArgumentWinsWhereverItStands) {
    for (const std::vector<const char*>& arguments : {std::vector<const char*>{"murmo", "--delivery-smoke"},
                                                      {"--delivery-smoke"},
                                                      {"murmo", "x", "--delivery-smoke"}}) {
        CapturedErrors errors;
        std::vector<char*> argv;
        for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
        EXPECT_EQ(deliverySmokeExit(argv, ProgramEntryServices{.errorOutput = errors.writeEnd()}),
                  kDeliverySmokeStatus);
        EXPECT_EQ(errors.text(), kDeliverySmokeNotice);
    }
    std::vector<char*> plain{const_cast<char*>("murmo"), const_cast<char*>("--delivery-smoke=1")};
    EXPECT_EQ(deliverySmokeExit(plain, {}), std::nullopt);
}

TEST(ProgramEntryTest, ALaunchConfigurationIsAManagedEngineOnTheReservedPort) {
    SequentialIdGenerator ids;
    ProgramEntryServices services{.reservePort = [] { return Result<std::uint16_t>(45123); }};
    const auto configuration = makeLaunchConfiguration(ids, services);
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->coreURL, "http://127.0.0.1:45123");
    EXPECT_TRUE(configuration->launchCore);
    EXPECT_FALSE(configuration->repoRoot.has_value());
    EXPECT_EQ(configuration->desktopToken.size(), 43u);
}

}  // namespace
}  // namespace murmo
