// `cmake --install` of this build into a scratch prefix (staged under DESTDIR),
// read as the desktop's launcher reads it: the desktop entry, the program it
// runs and the icon it names; and the autostart entry the program writes from
// the installed bundle, which must agree with it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/linux/bundle/FileSystemBundle.h"
#include "platform/linux/xdg/ApplicationDesktopEntry.h"
#include "platform/linux/xdg/XdgAutostartLoginItem.h"
#include "runtime/glib/GLibHandles.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"

namespace murmo {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr const char* kGroup = "Desktop Entry";
// A prefix that needs every kind of quoting an Exec line has (CMake installs
// below no path with a backslash).
const fs::path kPrefix = "/opt/murmo \"odd\" $HOME `tick` 100%";

// The entry's keys the two writers fill from the same template.
constexpr const char* kSharedKeys[] = {"Type",          "Name",           "Comment",
                                       "Icon",          "Terminal",       "Categories",
                                       "StartupNotify", "StartupWMClass", "X-Murmo-Bundle-Identifier"};

glib::KeyFile loadEntry(const fs::path& path) {
    glib::KeyFile file(g_key_file_new());
    GError* raw = nullptr;
    const bool loaded = g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &raw);
    const glib::Error error(raw);
    EXPECT_TRUE(loaded) << path << ": " << (error ? error->message : "");
    return file;
}

std::string stringKey(GKeyFile* file, const char* key) {
    const glib::String value(g_key_file_get_string(file, kGroup, key, nullptr));
    return value ? value.get() : "<absent>";
}

// Exec as the desktop runs it: "%%" is a literal "%" (any other %-code would
// be expanded, so none may be there), then the shell-like quoting.
std::vector<std::string> execArguments(GKeyFile* file) {
    std::string text = stringKey(file, "Exec");
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        EXPECT_EQ(text.substr(at, 2), "%%") << "a field code in " << text;
        text.erase(at, 1);
    }
    int argc = 0;
    char** argv = nullptr;
    if (!g_shell_parse_argv(text.c_str(), &argc, &argv, nullptr)) return {"<unparsable: " + text + ">"};
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    return arguments;
}

// What desktop-file-validate says about `entry`: nothing, for a valid entry.
// A missing validator fails the test.
void expectValid(const fs::path& entry) {
    auto ran = testing::runToEnd("desktop-file-validate", "DesktopEntryTest",
                                 {.arguments = {entry.string()},
                                  .input = testing::PipedChild::Stream::discarded,
                                  .errors = testing::PipedChild::Stream::toOutput});
    ASSERT_TRUE(ran) << "desktop-file-validate (scripts/install-deps.sh installs it): " << ran.error().message;
    EXPECT_EQ(ran->exitCode, 0) << ran->output;
    EXPECT_EQ(ran->output, "") << entry;
}

class InstalledDesktopEntryTest : public ::testing::Test {
protected:
    // One install for the suite: it copies the whole bundle. Each test runs in
    // a process of its own, so each has its own DESTDIR; they share only the
    // build folder's install_manifest.txt, which none of them reads.
    static void SetUpTestSuite() {
        staging_ = std::make_unique<TemporaryDirectory>();
        auto ran = testing::runToEnd(MURMO_CMAKE_COMMAND, "DesktopEntryTest",
                                     {.arguments = {"--install", MURMO_BUILD_DIR, "--prefix", kPrefix.string()},
                                      .environment = testing::environmentWith({"DESTDIR=" + staging_->path().string()}),
                                      .input = testing::PipedChild::Stream::discarded,
                                      .errors = testing::PipedChild::Stream::toOutput});
        ASSERT_TRUE(ran) << ran.error().message;
        installOutput_ = ran->output;
        installed_ = ran->exitCode == 0;
    }
    static void TearDownTestSuite() { staging_.reset(); }

    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed:\n" << installOutput_; }

    // Where a path of the installed tree lies under DESTDIR.
    static fs::path staged(const fs::path& installed) { return staging_->path() / installed.relative_path(); }
    static fs::path bundle() { return staged(kPrefix / "lib/murmo/Murmo.app"); }
    static std::string identifier() {
        return FileSystemBundle(bundle(), false).bundleIdentifier().value_or("<no identifier>");
    }
    static fs::path launcherEntry() {
        return staged(kPrefix / "share/applications" / application_desktop_entry::fileName(identifier()));
    }

    static inline std::unique_ptr<TemporaryDirectory> staging_;
    static inline std::string installOutput_;
    static inline bool installed_ = false;
};

TEST_F(InstalledDesktopEntryTest, TheLauncherEntryIsValidAndRunsTheInstalledProgramWithItsIconAndNoStandIn) {
    ASSERT_TRUE(fs::is_regular_file(launcherEntry())) << launcherEntry();
    expectValid(launcherEntry());

    const auto entry = loadEntry(launcherEntry());
    EXPECT_EQ(stringKey(entry.get(), "Type"), "Application");
    EXPECT_EQ(stringKey(entry.get(), "Name"), "Murmo");
    EXPECT_EQ(stringKey(entry.get(), "Categories"), "Utility;Accessibility;");
    EXPECT_EQ(stringKey(entry.get(), "StartupNotify"), "false");

    const fs::path program = kPrefix / "lib/murmo/Murmo.app/Contents/MacOS/murmo";
    EXPECT_EQ(execArguments(entry.get()), std::vector<std::string>{program.string()})
        << "the installed program's own path, without DESTDIR";
    EXPECT_TRUE(fs::is_regular_file(staged(program)));
    EXPECT_EQ(::access(staged(program).c_str(), X_OK), 0) << staged(program);

    const auto icon = stringKey(entry.get(), "Icon");
    EXPECT_EQ(icon, identifier());
    const auto iconFile = staged(kPrefix / "share/icons/hicolor/scalable/apps" / (icon + ".svg"));
    GError* raw = nullptr;
    const glib::Object<GdkPixbuf> picture(gdk_pixbuf_new_from_file_at_size(iconFile.c_str(), 64, 64, &raw));
    const glib::Error error(raw);
    EXPECT_TRUE(picture) << iconFile << ": " << (error ? error->message : "");

    EXPECT_FALSE(fs::exists(bundle() / "Contents/Resources/MurmoCore/MurmoCore")) << "the stand-in engine is installed";
}

TEST_F(InstalledDesktopEntryTest, TheAutostartEntryOfTheInstalledBundleAgreesWithTheLauncherEntry) {
    TemporaryDirectory home;
    XdgAutostartLoginItem item({{"XDG_CONFIG_HOME", (home.path() / "config").string()}, {"HOME", home.path().string()}},
                               std::make_shared<FileSystemBundle>(bundle(), true));
    ASSERT_TRUE(item.isEligible());
    ASSERT_TRUE(item.prepare());
    ASSERT_TRUE(item.registerItem());
    const auto autostartPath = item.entryPath().value();
    EXPECT_EQ(autostartPath.filename(), launcherEntry().filename());
    expectValid(autostartPath);

    const auto autostart = loadEntry(autostartPath);
    const auto launcher = loadEntry(launcherEntry());
    for (const char* key : kSharedKeys) {
        EXPECT_EQ(stringKey(autostart.get(), key), stringKey(launcher.get(), key)) << key;
    }
    // The same program: the autostart entry names the bundle where it lies
    // now (under DESTDIR here), the launcher where it will be run from.
    const auto launcherProgram = execArguments(launcher.get());
    ASSERT_EQ(launcherProgram.size(), 1U);
    EXPECT_EQ(execArguments(autostart.get()), std::vector<std::string>{staged(launcherProgram[0]).string()});
    EXPECT_EQ(stringKey(autostart.get(), "X-GNOME-Autostart-enabled"), "true");
    EXPECT_EQ(stringKey(launcher.get(), "X-GNOME-Autostart-enabled"), "<absent>");
}

}  // namespace
}  // namespace murmo
