#include "convert/progress.h"

#include <algorithm>
#include <cmath>

#include "frame/extended.h"
#include "frame/number_text.h"

namespace brasko {

namespace {

// The figure's quotient for a read position: the percentage read, by the
// 64-bit-significand division.
double figure_quotient(std::int64_t position, float total) {
    // 64 bits: positions of documents beyond 2 GB must not overflow.
    const std::int64_t hundredfold = position * 100;
    return extended_to_double(extended_divide(extended_from_integer(hundredfold), extended_from_double(total)));
}

// The whole number the figure shows for a read position: number_field shows
// the quotient rounded (halves away from zero), so two positions show the
// same text exactly when they give the same number. The quotient in doubles
// lies within 2^-52 of its size of the true one, as the rounded 64-bit one
// does: below 10^9 both round alike unless it lies within 10^-6 of a half,
// and only there is the slow division made (a folder of small documents
// asks this a few hundred times a document).
double figure_number(std::int64_t position, float total) {
    constexpr std::int64_t exact_hundredfold = std::int64_t{1} << 53;
    if (position >= 0 && position < exact_hundredfold / 100) {
        const double quotient = static_cast<double>(position * 100) / static_cast<double>(total);
        if (quotient < 1e9 && std::fabs(quotient - std::floor(quotient) - 0.5) > 1e-6) return std::round(quotient);
    }
    return std::round(figure_quotient(position, total));
}

// The first read position after `position` whose figure differs from the one
// whose number is `number`. The figure only grows with the position, so every
// position before the one returned shows that figure; an answer too early is
// merely wasteful, one too late would hide a change, so the search steps down
// before it steps up. `number_there` gets the number at the position returned
// where the search worked it out, and is left empty otherwise.
std::int64_t next_figure_change(float total_steps, std::int64_t position, double number,
                                std::optional<double>& number_there) {
    constexpr int steps = 64;
    // Far beyond any file's read position, yet safe to multiply by 100.
    constexpr double largest_candidate = 1e15;
    const double total = total_steps;
    const double shown = std::floor(static_cast<double>(position) * 100.0 / total + 0.5);
    const double estimate = std::ceil((shown + 0.5) * total / 100.0);
    std::int64_t candidate = std::max(position + 1, static_cast<std::int64_t>(std::min(estimate, largest_candidate)));
    for (int step = 0; candidate - 1 > position && figure_number(candidate - 1, total_steps) != number;
         ++step, --candidate) {
        if (step == steps) return position + 1;
    }
    for (int step = 0; step < steps; ++step) {
        const double there = figure_number(candidate, total_steps);
        if (there != number) {
            number_there = there;
            break;
        }
        if (candidate >= static_cast<std::int64_t>(largest_candidate)) break;
        ++candidate;
    }
    return candidate;
}

// The figure's text for its quotient: number_field rounds it, so the whole
// number it rounds to gives the same text.
std::string figure_text(double quotient) {
    std::string figure = number_field(quotient, 3);
    figure += "% Completed";
    return figure;
}

}  // namespace

std::string progress_figure_text(std::int64_t position, float total) {
    return figure_text(figure_quotient(position, total));
}

bool progress_figure_changes(ProgressFigure& figure, float total, std::int64_t position) {
    // A document under one step has no base to measure against: no figure.
    if (total == 0) return false;
    if (position < figure.recheck_position) return false;
    const bool known = position == figure.recheck_position && total == figure.recheck_total;
    const double number =
        known && figure.number_at_recheck ? *figure.number_at_recheck : figure_number(position, total);
    figure.number_at_recheck.reset();
    figure.recheck_total = total;
    figure.recheck_position = next_figure_change(total, position, number, figure.number_at_recheck);
    if (figure.shown_number == number) return false;
    figure.shown_number = number;
    figure.shown = figure_text(number);
    return true;
}

}  // namespace brasko
