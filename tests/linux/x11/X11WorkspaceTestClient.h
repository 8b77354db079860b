#pragma once

// The X test client started with options.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/XTestClientProcess.h"

namespace murmo::testing {

inline std::unique_ptr<XTestClientProcess> launchTestClient(const std::vector<std::string>& options) {
    auto client = XTestClientProcess::launch(MURMO_X_TEST_CLIENT_PATH, options);
    EXPECT_TRUE(client) << client.error().message;
    return client ? std::move(*client) : nullptr;
}

}  // namespace murmo::testing
