#pragma once
// The conversion as the user sees it, all in one place: "Processing" and the
// document's name on row 4, the overwrite question on row 1, the progress
// figure on row 5, the space bar at tab fills, and the success line.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "convert/conversion_observer.h"
#include "convert/conversion_state.h"
#include "frame/settings.h"

namespace brasko {

// Shows a translation's progress on row 5 and looks at the keyboard at its
// tab fills, where the space bar stops it.
class ConversionScreen : public ConversionObserver {
public:
    void progress_changed(std::int64_t position, std::string_view figure) override;
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t rtf_written) override;
    bool stop_requested() override;

private:
    // The keyboard's next look: not before this many document bytes are
    // consumed (the clock is read no more often), nor before this time.
    std::int64_t key_look_bytes_ = 0;
    std::chrono::steady_clock::time_point key_look_time_ = {};
};

// Converts the document into the RTF file named, showing progress and asking
// before an existing RTF file is overwritten; a name that opens no file shows
// and writes nothing.
void convert_document(ConversionState& state, const Settings& settings, std::string_view input_name,
                      std::string_view output_name);

}  // namespace brasko
