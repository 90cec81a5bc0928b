#pragma once
// The progress figure: how far the translation has read, as the percentage
// text shown during a conversion, and when it changes.

#include <cstdint>
#include <optional>
#include <string>

namespace brasko {

// The figure last shown and the read position before which it cannot change.
struct ProgressFigure {
    std::string shown;
    std::int64_t recheck_position = 0;
    // The whole number the shown figure shows (its text is that number's).
    std::optional<double> shown_number;
    // The figure's number at recheck_position against `recheck_total`, where
    // finding that position worked it out already: a position met right
    // there need not work it out again.
    std::optional<double> number_at_recheck;
    float recheck_total = 0;
};

// The figure for a read position against the document's length in 128-byte
// steps: "nnn% Completed" (64-bit-significand division, number field of 3).
std::string progress_figure_text(std::int64_t position, float total);

// True when the figure at `position` differs from the one shown (then it is
// the one shown); false, cheaply, for positions that cannot change it, and
// always for a document under one step, which has no figure.
bool progress_figure_changes(ProgressFigure& figure, float total, std::int64_t position);

}  // namespace brasko
