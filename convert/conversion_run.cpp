/*
 * Reports progress once note_progress finds the recheck position reached, and ends a run on
 * request.
 */
#include "convert/conversion_run.h"

#include "frame/program_exit.h"

namespace brasko {

void note_progress_change(ConversionRun& run, std::int64_t position) {
    if (progress_figure_changes(run.progress, run.state.progress_total, position)) {
        run.observer.progress_changed(position, bytes_written(run.rtf), consumed_at_line(run), run.progress.shown);
    }
}

void stop_run_on_request(ConversionRun& run) {
    // Both files are closed first because stop_on_request does not return.
    close_file(run.document);
    close_file(run.rtf);
    stop_on_request();
}

}  // namespace brasko
