#include <gtest/gtest.h>

#include <string>

#include "coordinator/DeliverableText.h"

namespace murmo {
namespace {

using namespace std::string_literals;

TEST(DeliverableTextTest, RemovesEveryZeroCharacterAndCountsThem) {
    const struct {
        std::string transcript;
        std::string text;
        std::size_t removed;
    } rows[] = {
        {"plain words", "plain words", 0},
        {"one\0 two\0"s, "one two", 2},
        {"\0\0"s, "", 2},
        {"caf\xC3\xA9\0 \xF0\x9F\x98\x80"s, "caf\xC3\xA9 \xF0\x9F\x98\x80", 1},
    };
    for (const auto& row : rows) {
        const auto deliverable = DeliverableText::from(row.transcript);
        EXPECT_EQ(deliverable.text, row.text);
        EXPECT_EQ(deliverable.removedCharacters, row.removed);
    }
}

}  // namespace
}  // namespace murmo
