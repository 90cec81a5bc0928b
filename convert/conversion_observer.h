#pragma once
// What the translation tells whoever shows it, and asks at a tab fill: the
// translation itself never touches the screen or the keyboard. The conversion
// screen shows it to the user; the block path records it on helper threads
// and plays it back on the program's own thread.

#include <chrono>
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

// A tab fill as the translation tells it, wherever it is met or played back:
// not at all while the observer keeps quiet.
inline AtTabFill tell_tab_fill(ConversionObserver& observer, std::int64_t document_consumed,
                               std::int64_t rtf_written) {
    if (document_consumed < observer.tab_fills_quiet_until) return AtTabFill::go_on;
    return observer.at_tab_fill(document_consumed, rtf_written);
}

// The pace of the keyboard's looks at tab fills, for every observer that
// looks: the clock read no more than once in 4 KB of the document (which takes
// far less than a millisecond to convert), a look no sooner than a millisecond
// after the last, since a person cannot tell a millisecond and a look costs a
// system call.
class TabFillPace {
public:
    // At a tab fill the translation tells: moves the observer's quiet bound on.
    AtTabFill at_tab_fill(ConversionObserver& observer, std::int64_t document_consumed) {
        constexpr std::int64_t bytes_between_clock_reads = 4096;
        constexpr auto time_between_looks = std::chrono::milliseconds(1);
        observer.tab_fills_quiet_until = document_consumed + bytes_between_clock_reads;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_look_) return AtTabFill::go_on;
        next_look_ = now + time_between_looks;
        return AtTabFill::look_now;
    }
    // A key was there but asked for no stop: keys typed ahead are taken one
    // at each tab fill, as they always were, so the next one looks at once.
    void look_again_at_once(ConversionObserver& observer) {
        observer.tab_fills_quiet_until = 0;
        next_look_ = {};
    }

private:
    std::chrono::steady_clock::time_point next_look_ = {};
};

// An observer that shows nothing and never stops.
class SilentObserver : public ConversionObserver {
public:
    void progress_changed(std::int64_t, std::int64_t, std::int64_t, std::string_view) override {}
    AtTabFill at_tab_fill(std::int64_t, std::int64_t) override { return AtTabFill::go_on; }
    bool stop_requested() override { return false; }
};

}  // namespace brasko
