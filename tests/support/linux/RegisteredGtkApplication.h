#pragma once

// A test suite that shares one GtkApplication, registered on the test
// desktop's session bus under an id of this process, so windows made in the
// suite belong to an application as the program's do.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace murmo::testing {

class RegisteredGtkApplicationTest : public ::testing::Test {
protected:
    // `idPrefix`: the suite's own application id, before the process id.
    static void registerApplication(std::string_view idPrefix) {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check()) << "no X display";
        const auto id = std::string(idPrefix) + ".p" + std::to_string(::getpid());
        application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        GError* error = nullptr;
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, &error))
            << (error ? error->message : "");
    }

    static void TearDownTestSuite() {
        if (application) g_object_unref(application);
        application = nullptr;
    }

    static inline GtkApplication* application = nullptr;
};

}  // namespace murmo::testing
