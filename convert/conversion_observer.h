#pragma once
// What the translation tells whoever shows it, and asks at a tab fill: the
// translation itself never touches the screen or the keyboard. The conversion
// screen shows it to the user; the block path records it on helper threads
// and plays it back on the program's own thread.

#include <cstdint>
#include <string_view>

namespace brasko {

// How a translation goes on at a tab fill.
enum class AtTabFill {
    go_on,    // nothing to look at here
    look_now  // the keyboard is due: hand every byte so far to the file, then ask stop_requested
};

class ConversionObserver {
public:
    virtual ~ConversionObserver() = default;
    // Tab fills met before this many document bytes are consumed are not
    // told: the observer moves it on as it likes, and the translation asks
    // no more than a comparison at each of them.
    std::int64_t tab_fills_quiet_until = 0;
    // The progress figure ("nn% Completed") changed at read position
    // `position`, with `rtf_written` RTF bytes written and `document_consumed`
    // document bytes read; the view is good for the call only.
    virtual void progress_changed(std::int64_t position, std::int64_t rtf_written, std::int64_t document_consumed,
                                  std::string_view figure) = 0;
    // A tab fill was met with `document_consumed` document bytes read and
    // `rtf_written` RTF bytes written.
    virtual AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t rtf_written) = 0;
    // Looks at the keyboard after look_now: true when the user asks to stop.
    virtual bool stop_requested() = 0;
    // Work that takes long without reading the document (a picture, every so
    // many of its lines) is going on: look_now when the keyboard is due.
    virtual AtTabFill at_picture_work() { return AtTabFill::look_now; }
    // Something about the document the user should know; the conversion goes
    // on. Told before the first line is translated; the view is good for the
    // call only.
    virtual void warning(std::string_view) {}
};

// An observer that shows nothing and never stops.
class SilentObserver : public ConversionObserver {
public:
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view) override {}
    AtTabFill at_tab_fill(std::int64_t, std::int64_t) override { return AtTabFill::go_on; }
    bool stop_requested() override { return false; }
};

}  // namespace brasko
