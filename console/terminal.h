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
void start_terminal(ScreenModel& model);

// Restores the terminal and leaves the final screen's rows on the normal screen
// (or writes the plain lines not yet written). Safe to call more than once.
void stop_terminal();

}  // namespace brasko
