#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"

namespace murmo {
namespace {

struct PNGSize {
    int width = 0;
    int height = 0;
};

std::optional<PNGSize> decode(const std::string& path) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return PNGSize{cairo_image_surface_get_width(image.get()), cairo_image_surface_get_height(image.get())};
}

TEST(HUDGalleryTest, TheGalleryWritesEveryPictureItListsAsAPNG) {
    using Stream = testing::PipedChild::Stream;
    testing::TemporaryDirectory folder;
    const auto run = testing::runToEnd(
        MURMO_HUD_GALLERY_PATH, "HUDGallery",
        {.arguments = {"--out", folder.path().string() + "/pictures", "--scale", "2"}, .input = Stream::inherited});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->exitCode, 0);
    std::vector<std::string> listed;
    std::istringstream lines(run->output);
    for (std::string path; std::getline(lines, path);) listed.push_back(path);
    ASSERT_GT(listed.size(), 30u);
    EXPECT_TRUE(listed.back().ends_with("contact-sheet.png"));
    const auto controllerStrips = std::count_if(listed.begin(), listed.end(), [](const std::string& path) {
        return path.find("/strip-controller-") != std::string::npos;
    });
    EXPECT_GE(controllerStrips, 12) << "film strips of the real controller";
    for (const auto& path : listed) {
        const auto size = decode(path);
        ASSERT_TRUE(size) << path;
        EXPECT_GT(size->width, 0);
        EXPECT_GT(size->height, 0);
        if (path.ends_with("/listening.png")) {
            EXPECT_EQ(size->width, 164);
            EXPECT_EQ(size->height, 74);
        }
    }
    const auto refused = testing::runToEnd(MURMO_HUD_GALLERY_PATH, "HUDGallery",
                                           {.arguments = {"--scale", "0", "--out", "x"},
                                            .input = Stream::inherited,
                                            .output = Stream::inherited,
                                            .errors = Stream::discarded});
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_NE(refused->exitCode, 0);
}

}  // namespace
}  // namespace murmo
