#include "frame/kept_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brasko {
namespace {

// Texts of every length up to a block's whole, kept in turn across many
// blocks, each read back as kept; one longer than a block is refused.
TEST(KeptTexts, EachTextIsReadBackAsKept) {
    KeptTexts kept;
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    for (std::size_t n = 0; n < 3000; ++n) {
        std::string first(n % 97, static_cast<char>('a' + n % 26));
        std::string second = std::to_string(n);
        if (n == 1500) first.assign(KeptTexts::largest_block - second.size() - 2, 'x');  // a block to itself
        const std::optional<std::uint32_t> place = keep_texts(kept, {first, second});
        ASSERT_TRUE(place) << n;
        texts.emplace_back(*place, first);
        texts.emplace_back(*place + static_cast<std::uint32_t>(first.size()) + 1, second);
    }
    EXPECT_GT(kept.blocks.size(), 5u);
    for (const auto& [place, text] : texts) ASSERT_EQ(kept_text(kept, place), text);
    EXPECT_FALSE(keep_texts(kept, {std::string(KeptTexts::largest_block, 'y')}));
    EXPECT_EQ(kept_text(kept, texts.back().first), texts.back().second);
}

}  // namespace
}  // namespace brasko
