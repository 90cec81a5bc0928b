// brasko: converts a First Word document into an RTF file, or, started
// without one, shows the options screen for the conversion defaults.

#include "console/screen_model.h"
#include "console/terminal.h"
#include "frame/keys.h"
#include "frame/program_exit.h"
#include "frame/standard_streams.h"
#include "frame/startup.h"

int main(int argc, char** argv) {
    brasko::fill_closed_standard_streams();
    brasko::ScreenModel screen;
    brasko::start_terminal(screen);
    int status = brasko::exit_error;
    try {
        status = brasko::run_program(brasko::command_line_text(argc, argv));
    } catch (...) {
        // Whatever escapes, the user's terminal is given back as it was.
        brasko::stop_terminal();
        throw;
    }
    brasko::stop_terminal();
    return status;
}
