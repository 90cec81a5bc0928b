#include "convert/blocks/block_path.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/blocks/block_reader.h"
#include "convert/line_rules.h"
#include "frame/program_exit.h"
#include "frame/threads/quiet_thread.h"
#include "frame/threads/spin_wait.h"

namespace brasko {

namespace {

// Below this the threads cost more than they save.
constexpr std::int64_t smallest_parallel_document = 2 * 1024 * 1024;
// Enough to keep the program's own thread busy writing; each costs memory.
constexpr std::size_t most_helpers = 6;

// A tab fill met while a block was translated away from the screen: where
// the RTF bytes stood then, and the document bytes read.
struct TabFillPlace {
    std::int64_t rtf_written;
    std::int64_t document_consumed;
};

// What a block's translation told its observer, to be played back in order
// on the program's own thread.
struct BlockRecord {
    std::vector<TabFillPlace> tab_fills;
    std::vector<std::int64_t> progress_positions;  // read positions where the figure changed
};

class BlockRecorder : public ConversionObserver {
public:
    explicit BlockRecorder(BlockRecord& record) : record_(record) {}
    void progress_changed(std::int64_t position, std::string_view) override {
        record_.progress_positions.push_back(position);
    }
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t rtf_written) override {
        record_.tab_fills.push_back({rtf_written, document_consumed});
        return AtTabFill::go_on;
    }
    bool stop_requested() override { return false; }

private:
    BlockRecord& record_;
};

struct Block {
    enum Stage { empty, summing_up, summed_up, translating, translated };
    // Changed under the helpers' lock, read without it while spinning.
    std::atomic<Stage> stage = empty;
    BlockBytes bytes;
    std::int64_t document_offset = 0;  // the document bytes before the block
    LinesOutcome outcome;
    ConversionState entry;             // the state the block starts in
    std::string rtf;
    BlockRecord record;
    std::optional<DeferredFailure> failure;

    std::string_view lines() const {
        return {reinterpret_cast<const char*>(bytes.buffer.data()), bytes.size};
    }
    // Ready for the block's next bytes.
    void clear() {
        outcome = {};
        rtf.clear();
        record.tab_fills.clear();
        record.progress_positions.clear();
        failure.reset();
    }
};

// ---- what one block does, on a helper thread ----

// The files a helper thread reads and writes blocks with, used for block
// after block: their buffers are made once, not for every block.
struct HelperFiles {
    TextFile document;
    TextFile rtf;
};

HelperFiles& helper_files() {
    thread_local HelperFiles files;
    return files;
}

void sum_up_block(Block& block) {
    TextFile& document = helper_files().document;
    open_memory_for_reading(document, block.lines());
    std::string spill;
    try {
        while (!at_end(document)) add_to_outcome(block.outcome, read_line_in_place(document, spill).text());
    } catch (const DeferredFailure&) {
        // The translation meets the same failure and reports it in its place.
    } catch (const std::bad_alloc&) {
        // So does running out of memory, or the block's translation does not.
    }
    close_file(document);
}

void translate_block(Block& block, const Settings& settings) {
    ConversionState state = block.entry;
    TextFile& document = helper_files().document;
    TextFile& rtf = helper_files().rtf;
    // Positions count from the block's place in the document, as the line loop's do.
    open_memory_for_reading(document, block.lines(), "MEMORY", block.document_offset);
    open_memory_for_writing(rtf, block.rtf);
    BlockRecorder recorder(block.record);
    ConversionRun run{state, settings, document, rtf, recorder};
    try {
        translate_lines(run);
    } catch (const DeferredFailure& failure) {
        block.failure = failure;
    } catch (const std::bad_alloc&) {
        block.failure = DeferredFailure{"Out of string space", CallSite::current()};
    }
    // What was written before a failure is kept, as a file keeps it.
    close_file(rtf);
    close_file(document);
}

// ---- the helper threads ----

struct Helpers {
    std::mutex lock;
    std::condition_variable job_queued;
    std::condition_variable job_done;
    struct Job {
        std::function<void()> work;
        Block* block;
        Block::Stage stage_after;  // set under the lock once the work is done
    };
    std::deque<Job> jobs;
    std::atomic<std::size_t> queued = 0;  // jobs.size(), to spin on
    std::atomic<bool> stopping = false;
    std::size_t helpers_asleep = 0;       // waiting on job_queued
    bool caller_asleep = false;           // the program's thread waits on job_done
    std::vector<std::thread> threads;

    ~Helpers() {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopping = true;
            jobs.clear();
            queued = 0;
        }
        job_queued.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    void work() {
        // A failure here is carried back, never reported from this thread.
        defer_failures_on_this_thread();
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            if (jobs.empty() && !stopping) {
                held.unlock();
                spin_until([&] { return queued > 0 || stopping; });
                held.lock();
                ++helpers_asleep;
                job_queued.wait(held, [&] { return stopping || !jobs.empty(); });
                --helpers_asleep;
            }
            if (stopping) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            --queued;
            held.unlock();
            job.work();
            held.lock();
            job.block->stage = job.stage_after;
            if (caller_asleep) job_done.notify_one();
        }
    }

    void start(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::thread thread = start_quiet_thread([this] { work(); });
            if (!thread.joinable()) break;
            threads.push_back(std::move(thread));
        }
    }

    // Called with the lock held.
    void queue(Block& block, Block::Stage stage_after, std::function<void()> work) {
        jobs.push_back({std::move(work), &block, stage_after});
        ++queued;
        if (helpers_asleep > 0) job_queued.notify_one();
    }

    // Called with the lock held: waits, spinning first, until a job is done
    // or `ready()`.
    template <typename Ready>
    void wait_for_progress(std::unique_lock<std::mutex>& held, Ready ready) {
        held.unlock();
        const bool soon = spin_until(ready);
        held.lock();
        if (soon || ready()) return;
        caller_asleep = true;
        job_done.wait(held);
        caller_asleep = false;
    }
};

// On the program's own thread: the block's RTF bytes in order, its progress
// figures and tab fills told to the run's observer as the line loop would
// tell them, one after the other, then its failure.
void write_out_block(ConversionRun& run, Block& block) {
    std::size_t written = 0;
    const std::int64_t rtf_before = bytes_written(run.rtf);
    auto figure = block.record.progress_positions.begin();
    const auto figures_end = block.record.progress_positions.end();
    const auto note_figure = [&run](std::int64_t position) { note_progress(run, static_cast<std::int32_t>(position)); };
    for (const TabFillPlace& tab : block.record.tab_fills) {
        // The figures of the lines up to the tab fill's own come first.
        const std::int32_t tab_position = read_position_at(tab.document_consumed);
        for (; figure != figures_end && *figure <= tab_position; ++figure) note_figure(*figure);
        const auto upto = static_cast<std::size_t>(tab.rtf_written);
        if (run.observer.at_tab_fill(tab.document_consumed, rtf_before + tab.rtf_written) != AtTabFill::look_now) {
            continue;
        }
        write_text(run.rtf, std::string_view(block.rtf).substr(written, upto - written));
        written = upto;
        if (run.observer.stop_requested()) stop_run_on_request(run);
    }
    write_text(run.rtf, std::string_view(block.rtf).substr(written));
    for (; figure != figures_end; ++figure) note_figure(*figure);
    if (block.failure) stop_with_error(block.failure->message, block.failure->where);
    check_for_signal();
}

}  // namespace

void translate_lines_by_blocks(ConversionRun& run, const BlockPlan& plan) {
    std::vector<Block> blocks(plan.blocks_in_flight);
    Helpers helpers;
    helpers.start(plan.helpers);
    if (helpers.threads.empty()) {
        translate_lines(run);
        return;
    }
    std::vector<unsigned char> carried;   // bytes after the last block's end
    bool document_done = false;
    bool cut_failed = false;
    std::size_t next_read = 0, next_translation = 0, next_write = 0;
    std::int64_t offset = bytes_consumed(run.document);
    ConversionState next_entry = run.state;

    std::unique_lock<std::mutex> held(helpers.lock);
    for (;;) {
        // Read into every free block. Only this thread touches a block
        // that is empty, so the reading goes on without the lock.
        while (!document_done && blocks[next_read % blocks.size()].stage == Block::empty) {
            Block& block = blocks[next_read % blocks.size()];
            held.unlock();
            const BlockCut cut = read_block(run.document, plan.block_bytes, block.bytes, carried);
            held.lock();
            document_done = cut != BlockCut::block;
            if (cut == BlockCut::nothing_left || cut == BlockCut::no_clear_line_end) {
                // The bytes without a clear line end, and the rest, go line by line.
                cut_failed = cut == BlockCut::no_clear_line_end;
                break;
            }
            block.clear();
            block.document_offset = offset;
            offset += static_cast<std::int64_t>(block.bytes.size);
            block.stage = Block::summing_up;
            helpers.queue(block, Block::summed_up, [&block] { sum_up_block(block); });
            ++next_read;
        }
        // The states blocks start in follow one another, in order.
        while (next_translation < next_read && blocks[next_translation % blocks.size()].stage == Block::summed_up) {
            Block& block = blocks[next_translation % blocks.size()];
            block.entry = next_entry;
            apply_outcome(next_entry, run.settings, block.outcome);
            block.stage = Block::translating;
            helpers.queue(block, Block::translated, [&block, &settings = run.settings] { translate_block(block, settings); });
            ++next_translation;
        }
        if (next_write == next_read && document_done) break;
        Block& oldest = blocks[next_write % blocks.size()];
        if (oldest.stage != Block::translated) {
            Block& next_summed = blocks[next_translation % blocks.size()];
            const bool summing = next_translation < next_read;
            helpers.wait_for_progress(held, [&] {
                return oldest.stage == Block::translated || (summing && next_summed.stage == Block::summed_up);
            });
            continue;
        }
        held.unlock();
        write_out_block(run, oldest);
        held.lock();
        oldest.stage = Block::empty;
        ++next_write;
    }
    held.unlock();
    run.state = next_entry;
    if (cut_failed) {
        unread_bytes(run.document, {reinterpret_cast<const char*>(carried.data()), carried.size()});
        translate_lines(run);
    }
}

bool translate_lines_in_parallel(ConversionRun& run) {
    const unsigned processors = usable_processors();
    // With two, the helper and the writer would share the second: no gain.
    if (processors < 3) return false;
    if (!reads_from_disk(run.document)) return false;
    // Pictures are read and encoded as their lines come, one at a time.
    if (run.options.pictures) return false;
    if (file_length(run.document) - bytes_consumed(run.document) < smallest_parallel_document) return false;
    BlockPlan plan;
    plan.helpers = std::min<std::size_t>(processors - 1, most_helpers);
    plan.blocks_in_flight = plan.helpers + 2;
    translate_lines_by_blocks(run, plan);
    return true;
}

}  // namespace brasko
