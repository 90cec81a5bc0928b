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
    std::size_t number = 0;            // the blocks read before it
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    std::int64_t document_offset = 0;  // the document bytes before the block
    BlockOutcome outcome;
    bool outcome_missing = false;      // no helper could sum the block up
    ConversionState entry;             // the state the block starts in
    std::string rtf;
    BlockNotes notes;
    std::optional<DeferredFailure> failure;
    // The block's bytes a helper translated; the program's own thread
    // translates the rest, from state_after (from the entry when none were).
    std::size_t translated_bytes = 0;
    ConversionState state_after;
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
// after block: their buffers are made once, not for every block. They live
// on the thread's stack (a thread-local object that must be destroyed at the
// thread's end needs memory to be registered, and aborts without it).
struct HelperFiles {
    TextFile document;
    TextFile rtf;
};

std::string_view bytes_of(const Block& block, std::size_t from = 0) {
    return {reinterpret_cast<const char*>(block.bytes.data()) + from, block.size - from};
}

void sum_up_block(Block& block, const ParallelPlan& plan, HelperFiles& files) {
    block.outcome = {};
    block.outcome_missing = false;
    TextFile& document = files.document;
    try {
        if (plan.before_step) plan.before_step(block.number, BlockStep::summing_up);
        open_memory_for_reading(document, bytes_of(block));
        std::string spill;
        while (!at_end(document)) {
            const std::string_view line = read_line_in_place(document, spill);
            const LineKind kind = line_kind(line);
            if (kind.kind == LineKind::ruler) block.outcome.last_ruler.emplace(kind.format_line);
            if (kind.kind == LineKind::text) note_text_line(block.outcome, line);
        }
    } catch (const DeferredFailure&) {
        // The translation meets the same failure and reports it in its
        // place, which ends the program: no block after it needs the outcome.
    } catch (...) {
        // Out of memory, or whatever else: without the outcome the blocks
        // after it cannot start, so the lines from this block on go line by line.
        block.outcome_missing = true;
    }
    close_file(document);
}

// The RTF bytes and notes the block holds so far.
std::size_t held_by(const Block& block, const TextFile& rtf) {
    return static_cast<std::size_t>(rtf.consumed) + block.notes.events.size() * sizeof(BlockEvent);
}

// True when translating the line might take what the block holds beyond
// `most`. At most, a tab fill writes "\tab " CR LF and a note, a style pair
// six words, a page break "\page " CR LF, any other byte two; the opening
// and ending words and the progress figure's note fit in the rest (a
// ruler's words may be more, but rulers are short).
bool might_outgrow(std::size_t held, std::string_view line, std::size_t most) {
    constexpr std::size_t per_line = 256, per_byte = 2, per_tab_fill = 7 + sizeof(BlockEvent), per_style_pair = 54,
                          per_page_break = 8;
    // The dearest pair on every byte first: for most lines nothing need be counted.
    if (held + per_line + line.size() * (per_style_pair / 2) <= most) return false;
    const auto count = [&](unsigned char byte) {
        return static_cast<std::size_t>(std::count(line.begin(), line.end(), static_cast<char>(byte)));
    };
    const std::size_t added = per_line + line.size() * per_byte + count(tab_fill) * per_tab_fill +
                              count(style_mark) * per_style_pair + count(page_break) * per_page_break;
    return held + added > most;
}

void translate_block(Block& block, const Settings& settings, const ParallelPlan& plan, HelperFiles& files) {
    block.rtf.clear();
    block.notes.events.clear();
    block.failure.reset();
    block.translated_bytes = 0;
    TextFile& document = files.document;
    TextFile& rtf = files.rtf;
    try {
        if (plan.before_step) plan.before_step(block.number, BlockStep::translating);
        ConversionState state = block.entry;
        open_memory_for_reading(document, bytes_of(block));
        open_memory_for_writing(rtf, block.rtf);
        ConversionRun run{state, settings, document, rtf};
        run.block_notes = &block.notes;
        run.document_offset = block.document_offset;
        std::string spill;  // for the few lines that cannot be read in place
        try {
            block.translated_bytes = block.size;
            while (!at_end(document)) {
                const auto before = static_cast<std::size_t>(document.consumed);
                const std::string_view line = read_line_in_place(document, spill);
                if (might_outgrow(held_by(block, rtf), line, plan.most_held_per_block)) {
                    // The rest of the lines go to the program's own thread,
                    // which writes them straight out.
                    block.translated_bytes = before;
                    break;
                }
                translate_line(run, line);
            }
        } catch (const DeferredFailure& failure) {
            block.failure = failure;
            block.translated_bytes = block.size;  // the failure ends the program there
        }
        block.state_after = std::move(state);
        // What was written before a failure is kept, as a file keeps it.
        close_file(rtf);
    } catch (...) {
        // Out of memory, or whatever else: the program's own thread
        // translates the whole block itself, as the line loop would.
        rtf.buffer_end = 0;  // nothing more of it is kept
        block.rtf.clear();
        block.notes.events.clear();
        block.failure.reset();
        block.translated_bytes = 0;
    }
    close_file(rtf);
    close_file(document);
}

// ---- the helper threads ----

struct Helpers {
    std::mutex lock;
    std::condition_variable job_queued;
    std::condition_variable job_done;
    struct Job {
        std::function<void(HelperFiles&)> work;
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
        HelperFiles files;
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
            job.work(files);
            held.lock();
            job.block->stage = job.stage_after;
            if (caller_asleep) job_done.notify_one();
        }
    }

    void start(std::size_t count) {
        // Room first: a started thread must never be dropped unjoined.
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::thread thread = start_quiet_thread([this] { work(); });
            if (!thread.joinable()) break;
            threads.push_back(std::move(thread));
        }
    }

    // Called with the lock held.
    void queue(Block& block, Block::Stage stage_after, std::function<void(HelperFiles&)> work) {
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
    return last ? Cut::last_block : Cut::block;
}

void take_outcome(ConversionState& state, const Settings& settings, const BlockOutcome& outcome) {
    if (outcome.last_ruler) take_ruler(state, settings, *outcome.last_ruler);
    if (outcome.paragraph_start_after) state.at_paragraph_start = *outcome.paragraph_start_after;
    if (outcome.last_style) take_style_byte(state, *outcome.last_style);
}

// On the program's own thread, the lines of the block that no helper
// translated: one after another, straight to the RTF file and the screen.
// False when not even the memory to start on them could be had: nothing of
// them is written then, and `takeover_state` is the state they start in.
bool translate_rest_here(ConversionRun& run, Block& block, ConversionState& takeover_state) {
    const std::size_t from = block.translated_bytes;
    // Moved, not copied: the block is done with.
    ConversionState state = from == 0 ? std::move(block.entry) : std::move(block.state_after);
    TextFile rest;
    try {
        open_memory_for_reading(rest, bytes_of(block, from));
    } catch (const std::bad_alloc&) {
        takeover_state = std::move(state);
        return false;
    }
    ConversionRun here{state, run.settings, rest, run.rtf};
    here.document_offset = block.document_offset + static_cast<std::int64_t>(from);
    // The screen and the keyboard are paced across the blocks as one run.
    here.shown_progress = run.shown_progress;
    here.progress_recheck_position = run.progress_recheck_position;
    here.key_look_bytes = run.key_look_bytes;
    here.key_look_time = run.key_look_time;
    translate_lines(here);
    run.shown_progress = here.shown_progress;
    run.progress_recheck_position = here.progress_recheck_position;
    run.key_look_bytes = here.key_look_bytes;
    run.key_look_time = here.key_look_time;
    close_file(rest);
    return true;
}

// On the program's own thread: the block's RTF bytes in order, with the
// progress figures and the looks at the keyboard for its tab fills where
// the line loop has them among those bytes, then its failure, then the
// lines no helper translated. False when there was no memory to start on
// those (translate_rest_here).
bool write_out_block(ConversionRun& run, Block& block, ConversionState& takeover_state) {
    const std::string_view rtf(block.rtf);
    std::size_t written = 0;
    auto write_up_to = [&](std::size_t end) {
        write_text(run.rtf, rtf.substr(written, end - written));
        written = end;
    };
    for (const BlockEvent& event : block.notes.events) {
        const std::int64_t consumed = block.document_offset + event.document_consumed;
        if (event.kind == BlockEvent::progress_figure) {
            write_up_to(event.rtf_offset);
            show_progress_at(run, read_position_at(consumed));
        } else if (keyboard_due(run, consumed)) {
            write_up_to(event.rtf_offset);
            look_for_space_bar(run);
        }
    }
    write_up_to(rtf.size());
    if (block.failure) stop_with_error(block.failure->message, block.failure->where);
    if (block.translated_bytes < block.size && !translate_rest_here(run, block, takeover_state)) return false;
    check_for_signal();
    return true;
}

// The blocks in flight, the helpers and where the loop stands.
struct BlockLoop {
    ConversionRun& run;
    const ParallelPlan& plan;
    std::vector<Block>& blocks;
    Helpers& helpers;
    std::unique_lock<std::mutex> held;
    std::vector<unsigned char> carried = {};  // bytes after the last block's end
    bool document_done = false;
    bool cut_failed = false;                  // the rest has no clear line end
    // Memory gave out, or a block could not be summed up: no more blocks
    // are read or translated, and the line loop takes over after the last.
    bool taking_over = false;
    std::size_t next_read = 0, next_translation = 0, next_write = 0;
    std::int64_t offset;                      // the document bytes before `carried`
    ConversionState next_entry;               // the state the next block to translate starts in

    BlockLoop(ConversionRun& run_, const ParallelPlan& plan_, std::vector<Block>& blocks_, Helpers& helpers_)
        : run(run_), plan(plan_), blocks(blocks_), helpers(helpers_), held(helpers_.lock, std::defer_lock),
          offset(run_.document.consumed), next_entry(run_.state) {}

    Block& block(std::size_t number) { return blocks[number % blocks.size()]; }

    // The document bytes before the block of that number.
    std::int64_t offset_of(std::size_t number) { return number < next_read ? block(number).document_offset : offset; }

    // Reads into every free block and queues its sum-up. Only this thread
    // touches a block that is empty, so the reading goes on without the lock.
    void read_free_blocks() {
        while (!document_done && block(next_read).stage == Block::empty) {
            Block& next = block(next_read);
            held.unlock();
            if (plan.before_step) plan.before_step(next_read, BlockStep::reading);
            const Cut cut = read_block(run.document, plan, next, carried);
            held.lock();
            if (cut == Cut::nothing_left || cut == Cut::no_clear_line_end) {
                // The bytes without a clear line end, and the rest, go line by line.
                document_done = true;
                cut_failed = cut == Cut::no_clear_line_end;
                return;
            }
            const ParallelPlan& block_plan = plan;
            helpers.queue(next, Block::summed_up, [&next, &block_plan](HelperFiles& files) { sum_up_block(next, block_plan, files); });
            next.number = next_read;
            next.document_offset = offset;
            offset += static_cast<std::int64_t>(next.size);
            next.stage = Block::summing_up;
            ++next_read;
            document_done = cut == Cut::last_block;
        }
    }

    // Queues the translation of every block summed up, in order: the
    // states blocks start in follow one another. Nothing changes until the
    // job is queued, so that running out of memory leaves all as it was.
    void queue_translations() {
        while (next_translation < next_read && block(next_translation).stage == Block::summed_up) {
            Block& next = block(next_translation);
            if (next.outcome_missing) {
                taking_over = true;
                return;
            }
            ConversionState entry = next_entry;
            ConversionState after = entry;
            take_outcome(after, run.settings, next.outcome);
            const Settings& settings = run.settings;
            const ParallelPlan& block_plan = plan;
            helpers.queue(next, Block::translated,
                          [&next, &settings, &block_plan](HelperFiles& files) {
                              translate_block(next, settings, block_plan, files);
                          });
            next.entry = std::move(entry);
            next_entry = std::move(after);
            next.stage = Block::translating;
            ++next_translation;
        }
    }

    // Runs the blocks through the helpers and writes them out in order;
    // leaves run.state as it stands after the last block written, and
    // returns the document bytes consumed before the first line the line
    // loop must take, or nothing when every line is done.
    std::optional<std::int64_t> run_blocks() {
        held.lock();
        for (;;) {
            if (!taking_over) {
                try {
                    read_free_blocks();
                    queue_translations();
                } catch (const std::bad_alloc&) {
                    if (!held.owns_lock()) held.lock();
                    taking_over = true;
                }
            }
            if (taking_over ? next_write == next_translation : document_done && next_write == next_read) break;
            Block& oldest = block(next_write);
            if (oldest.stage != Block::translated) {
                Block& next_summed = block(next_translation);
                const bool summing = !taking_over && next_translation < next_read;
                helpers.wait_for_progress(held, [&] {
                    return oldest.stage == Block::translated || (summing && next_summed.stage == Block::summed_up);
                });
                continue;
            }
            held.unlock();
            ConversionState takeover_state;
            if (!write_out_block(run, oldest, takeover_state)) {
                // No memory even for the lines left to this thread: the line
                // loop takes over from them, once the helpers have ended.
                run.state = std::move(takeover_state);
                return oldest.document_offset + static_cast<std::int64_t>(oldest.translated_bytes);
            }
            held.lock();
            oldest.stage = Block::empty;
            ++next_write;
        }
        held.unlock();
        run.state = std::move(next_entry);
        if (taking_over) return offset_of(next_translation);
        if (cut_failed) return offset;
        return std::nullopt;
    }
};

}  // namespace

void translate_lines_by_blocks(ConversionRun& run, const ParallelPlan& plan) {
    std::optional<std::int64_t> line_loop_from = run.document.consumed;
    {
        std::vector<Block> blocks;
        Helpers helpers;
        std::optional<BlockLoop> loop;
        try {
            blocks = std::vector<Block>(plan.blocks_in_flight);
            helpers.start(plan.helpers);
            if (!helpers.threads.empty()) loop.emplace(run, plan, blocks, helpers);
        } catch (const std::bad_alloc&) {
            // No memory for blocks at all: nothing was read, it all goes line by line.
        }
        if (loop) line_loop_from = loop->run_blocks();
        // The helpers end here, and the blocks' memory goes, before the line loop runs.
    }
    if (!line_loop_from) return;
    if (*line_loop_from != run.document.consumed) reposition_for_reading(run.document, *line_loop_from);
    translate_lines(run);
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
