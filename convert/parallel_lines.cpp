#include "convert/parallel_lines.h"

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

#include "convert/document_bytes.h"
#include "convert/ruler.h"
#include "convert/text_line.h"
#include "frame/program_exit.h"
#include "frame/quiet_thread.h"
#include "frame/spin_wait.h"

namespace brasko {

namespace {

// Below this the threads cost more than they save.
constexpr std::int64_t smallest_parallel_document = 2 * 1024 * 1024;
// Enough to keep the program's own thread busy writing; each costs memory.
constexpr std::size_t most_helpers = 6;

// What a block's lines leave behind for the blocks after it: each part of
// the state is set wholly by the block's last line of its kind, whatever
// the state was before the block.
struct BlockOutcome {
    std::optional<std::string> last_ruler;       // the last ruler's format line
    std::optional<bool> paragraph_start_after;   // after the last text line
    std::optional<unsigned char> last_style;     // the last style pair's byte
};

struct Block {
    enum Stage { empty, read, summing_up, summed_up, translating, translated };
    // Changed under the helpers' lock, read without it while spinning.
    std::atomic<Stage> stage = empty;
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    std::int64_t document_offset = 0;  // the document bytes before the block
    BlockOutcome outcome;
    ConversionState entry;             // the state the block starts in
    std::string rtf;
    BlockNotes notes;
    std::optional<DeferredFailure> failure;
};

// ---- what one block does, on a helper thread ----

void note_text_line(BlockOutcome& outcome, std::string_view line) {
    // Pairs as the text pass takes them: a 0x1B and the byte after it,
    // left to right; a lone 0x1B at the end is no pair.
    bool ends_with_style_pair = false;
    for (std::size_t from = 0;;) {
        const void* mark = std::memchr(line.data() + from, style_mark, line.size() - from);
        if (mark == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - line.data());
        if (at + 1 == line.size()) break;
        outcome.last_style = static_cast<unsigned char>(line[at + 1]);
        ends_with_style_pair = at + 2 == line.size();
        from = at + 2;
    }
    const bool ends_soft = static_cast<unsigned char>(line.back()) == soft_space;
    outcome.paragraph_start_after = !(ends_soft && !ends_with_style_pair);
}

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
    open_memory_for_reading(document, {reinterpret_cast<const char*>(block.bytes.data()), block.size});
    std::string spill;
    try {
        while (!at_end(document)) {
            const std::string_view line = read_line_in_place(document, spill);
            const LineKind kind = line_kind(line);
            if (kind.kind == LineKind::ruler) block.outcome.last_ruler.emplace(kind.format_line);
            if (kind.kind == LineKind::text) note_text_line(block.outcome, line);
        }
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
    open_memory_for_reading(document, {reinterpret_cast<const char*>(block.bytes.data()), block.size});
    open_memory_for_writing(rtf, block.rtf);
    ConversionRun run{state, settings, document, rtf};
    run.block_notes = &block.notes;
    run.document_offset = block.document_offset;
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

// ---- cutting the document into blocks ----

enum class Cut { block, last_block, nothing_left, no_clear_line_end };

// Fills the block with the bytes carried over from the one before and the
// document's next ones, and ends it at its last clear line end; what follows
// is carried over to the next. With no clear line end every byte is carried.
Cut read_block(TextFile& document, const ParallelPlan& plan, Block& block, std::vector<unsigned char>& carried) {
    // A long line carried over gets fresh bytes after it, so that it is not
    // searched again and again for a handful of new ones.
    block.bytes.resize(std::max(plan.block_bytes, carried.size() + plan.block_bytes / 2 + 2));
    std::copy(carried.begin(), carried.end(), block.bytes.begin());
    const std::size_t got = read_bytes(document, block.bytes.data() + carried.size(), block.bytes.size() - carried.size());
    const std::size_t size = carried.size() + got;
    const bool last = size < block.bytes.size();  // the end of data came first
    const std::size_t end = last ? size : last_sure_line_end(block.bytes.data(), size);
    const auto bytes = block.bytes.begin();
    carried.assign(bytes + static_cast<std::ptrdiff_t>(end), bytes + static_cast<std::ptrdiff_t>(size));
    if (end == 0) return size == 0 ? Cut::nothing_left : Cut::no_clear_line_end;
    block.size = end;
    block.outcome = {};
    block.rtf.clear();
    block.notes.tab_fills.clear();
    block.notes.progress_positions.clear();
    block.failure.reset();
    return last ? Cut::last_block : Cut::block;
}

void take_outcome(ConversionState& state, const Settings& settings, const BlockOutcome& outcome) {
    if (outcome.last_ruler) take_ruler(state, settings, *outcome.last_ruler);
    if (outcome.paragraph_start_after) state.at_paragraph_start = *outcome.paragraph_start_after;
    if (outcome.last_style) take_style_byte(state, *outcome.last_style);
}

// On the program's own thread: the block's RTF bytes in order, the progress
// figures and the looks at the keyboard for its tab fills as the line loop
// would have them, one after the other, then its failure.
void write_out_block(ConversionRun& run, Block& block) {
    std::size_t written = 0;
    auto figure = block.notes.progress_positions.begin();
    const auto figures_end = block.notes.progress_positions.end();
    for (const TabFillPlace& tab : block.notes.tab_fills) {
        // The figures of the lines up to the tab fill's own come first.
        const std::int32_t tab_position = read_position_at(tab.document_consumed);
        for (; figure != figures_end && *figure <= tab_position; ++figure) show_progress_at(run, *figure);
        if (!keyboard_due(run, tab.document_consumed)) continue;
        const auto upto = static_cast<std::size_t>(tab.rtf_offset);
        write_text(run.rtf, std::string_view(block.rtf).substr(written, upto - written));
        written = upto;
        look_for_space_bar(run);
    }
    write_text(run.rtf, std::string_view(block.rtf).substr(written));
    for (; figure != figures_end; ++figure) show_progress_at(run, *figure);
    if (block.failure) stop_with_error(block.failure->message, block.failure->where);
    check_for_signal();
}

}  // namespace

void translate_lines_by_blocks(ConversionRun& run, const ParallelPlan& plan) {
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
    std::int64_t offset = run.document.consumed;
    ConversionState next_entry = run.state;

    std::unique_lock<std::mutex> held(helpers.lock);
    for (;;) {
        // Read into every free block. Only this thread touches a block
        // that is empty, so the reading goes on without the lock.
        while (!document_done && blocks[next_read % blocks.size()].stage == Block::empty) {
            Block& block = blocks[next_read % blocks.size()];
            held.unlock();
            const Cut cut = read_block(run.document, plan, block, carried);
            held.lock();
            document_done = cut != Cut::block;
            if (cut == Cut::nothing_left || cut == Cut::no_clear_line_end) {
                // The bytes without a clear line end, and the rest, go line by line.
                cut_failed = cut == Cut::no_clear_line_end;
                break;
            }
            block.document_offset = offset;
            offset += static_cast<std::int64_t>(block.size);
            block.stage = Block::summing_up;
            helpers.queue(block, Block::summed_up, [&block] { sum_up_block(block); });
            ++next_read;
        }
        // The states blocks start in follow one another, in order.
        while (next_translation < next_read && blocks[next_translation % blocks.size()].stage == Block::summed_up) {
            Block& block = blocks[next_translation % blocks.size()];
            block.entry = next_entry;
            take_outcome(next_entry, run.settings, block.outcome);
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
    if (run.document.handle < 0) return false;
    if (file_length(run.document) - run.document.consumed < smallest_parallel_document) return false;
    ParallelPlan plan;
    plan.helpers = std::min<std::size_t>(processors - 1, most_helpers);
    plan.blocks_in_flight = plan.helpers + 2;
    translate_lines_by_blocks(run, plan);
    return true;
}

}  // namespace brasko
