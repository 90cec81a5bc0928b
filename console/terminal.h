#pragma once
// The terminal layer: the only code that knows the terminal. It renders the
// screen model on the terminal's alternate screen and reads decoded keys, or,
// when standard output or input is not a terminal, writes plain UTF-8 lines and
// takes keys from standard-input bytes.

namespace brasko {

class ScreenModel;

// Connects the model to the terminal (or to plain lines and standard input)
// and installs it as the program's console; catches SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE. A terminal type that is not known, or that cannot place
// the cursor, is shown as a VT100 that also reads xterm's keys, and the user is
// told at the end how to name it. Flow control is off while the terminal is held.
//
// With `standard_output_taken` (the RTF goes there) nothing else is written to
// standard output: the rows go out as plain lines on standard error, no key
// is read and no question waits. With `quiet` nothing is shown at all but the
// lines for standard error (errors and warnings), and no key is read.
void start_terminal(ScreenModel& model, bool standard_output_taken = false, bool quiet = false);

// Restores the terminal and leaves the final screen's rows on the normal screen
// (or writes the plain lines not yet written). Safe to call more than once.
void stop_terminal();

}  // namespace brasko
