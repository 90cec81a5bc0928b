#include "convert/progress.h"

#include <algorithm>
#include <cmath>

#include "frame/extended.h"
#include "frame/number_text.h"

namespace brasko {

namespace {

// The first read position after `position` whose figure differs from
// `figure`. The figure only grows with the position, so every position before
// the one returned shows `figure`; an answer too early is merely wasteful, one
// too late would hide a change, so the search steps down before it steps up.
// `figure_there` gets the figure at the position returned where the search
// worked it out, and is left empty otherwise.
std::int64_t next_figure_change(float total_steps, std::int64_t position, const std::string& figure,
                                std::string& figure_there) {
    constexpr int steps = 64;
    // Far beyond any file's read position, yet safe to multiply by 100.
    constexpr double largest_candidate = 1e15;
    const double total = total_steps;
    const double shown = std::floor(static_cast<double>(position) * 100.0 / total + 0.5);
    const double estimate = std::ceil((shown + 0.5) * total / 100.0);
    std::int64_t candidate = std::max(position + 1, static_cast<std::int64_t>(std::min(estimate, largest_candidate)));
    for (int step = 0; candidate - 1 > position && progress_figure_text(candidate - 1, total_steps) != figure;
         ++step, --candidate) {
        if (step == steps) return position + 1;
    }
    for (int step = 0; step < steps; ++step) {
        std::string there = progress_figure_text(candidate, total_steps);
        if (there != figure) {
            figure_there = std::move(there);
            break;
        }
        if (candidate >= static_cast<std::int64_t>(largest_candidate)) break;
        ++candidate;
    }
    return candidate;
}

}  // namespace

std::string progress_figure_text(std::int64_t position, float total) {
    // 64 bits: positions of documents beyond 2 GB must not overflow.
    const std::int64_t hundredfold = position * 100;
    const double quotient =
        extended_to_double(extended_divide(extended_from_integer(hundredfold), extended_from_double(total)));
    std::string figure = number_field(quotient, 3);
    figure += "% Completed";
    return figure;
}

bool progress_figure_changes(ProgressFigure& figure, float total, std::int64_t position) {
    // A document under one step has no base to measure against: no figure.
    if (total == 0) return false;
    if (position < figure.recheck_position) return false;
    const bool known =
        position == figure.recheck_position && total == figure.recheck_total && !figure.figure_at_recheck.empty();
    std::string text = known ? std::move(figure.figure_at_recheck) : progress_figure_text(position, total);
    figure.figure_at_recheck.clear();
    figure.recheck_total = total;
    figure.recheck_position = next_figure_change(total, position, text, figure.figure_at_recheck);
    if (text == figure.shown) return false;
    figure.shown = std::move(text);
    return true;
}

}  // namespace brasko
