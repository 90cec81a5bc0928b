#include "convert/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brasko {
namespace {

// The figure is told as changed exactly where its text changes, however
// the read position moves on: a step at a time, or in strides that land on a
// change, just past one or beyond several.
TEST(ProgressFigure, ChangesExactlyWhereItsTextChanges) {
    // 8, 200 and 40000 put positions on exact halves, 3 and 7 near them.
    for (const float total : {1.0f, 3.0f, 7.0f, 8.0f, 100.0f, 127.0f, 200.0f, 999.0f, 12345.0f, 40000.0f}) {
        for (const std::int64_t stride : {1, 2, 5, 64}) {
            SCOPED_TRACE(testing::Message() << "total " << total << ", stride " << stride);
            ProgressFigure figure;
            std::string shown;
            int changes = 0;
            const auto last = static_cast<std::int64_t>(total) + 3 * stride;
            for (std::int64_t position = 1; position <= last; position += stride) {
                const std::string text = progress_figure_text(position, total);
                const bool changed = progress_figure_changes(figure, total, position);
                ASSERT_EQ(changed, text != shown) << "at " << position;
                if (changed) {
                    shown = text;
                    ++changes;
                }
                ASSERT_EQ(figure.shown, shown) << "at " << position;
            }
            EXPECT_EQ(shown, progress_figure_text(last - (last - 1) % stride, total));
            EXPECT_GT(changes, 0);
        }
    }
}

TEST(ProgressFigure, ADocumentUnderOneStepHasNone) {
    ProgressFigure figure;
    for (std::int64_t position = 1; position < 100; ++position)
        EXPECT_FALSE(progress_figure_changes(figure, 0, position));
    EXPECT_EQ(figure.shown, "");
}

}  // namespace
}  // namespace brasko
