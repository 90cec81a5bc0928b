#include "convert/blocks/block_path.h"

#include <algorithm>
#include <atomic>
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
#include "convert/blocks/block_summary.h"
#include "convert/kept_layout.h"
#include "convert/line_loop.h"
#include "convert/line_rules.h"
#include "convert/line_translation.h"
#include "convert/text_line.h"
#include "frame/program_exit.h"
#include "frame/threads/background_writer.h"
#include "frame/threads/helper_thread.h"
#include "frame/threads/spin_wait.h"

namespace brasko {

namespace {

// Below this the threads cost more than they save.
constexpr std::int64_t smallest_parallel_document = 2 * 1024 * 1024;
// Enough to keep the program's own thread busy writing; each costs memory.
constexpr std::size_t most_helpers = 6;

// What a block's translation told its observer, in the order the line loop
// meets it: a changed progress figure, told at a text line's start, or a tab
// fill, where the keyboard may be looked at. Offsets count from the block's
// start: the RTF bytes written before it, the document bytes read then.
struct BlockEvent {
    enum Kind : unsigned char { progress_figure, tab_fill };
    std::uint32_t rtf_offset;
    std::uint32_t document_consumed;
    Kind kind;
};

// Records a block's events on its helper thread, to be played back in order
// on the program's own thread; never stops (the look at the keyboard is made
// when the block is written out).
class BlockRecorder : public ConversionObserver {
public:
    BlockRecorder(std::vector<BlockEvent>& events, std::int64_t document_offset)
            : events_(events), document_offset_(document_offset) {}
    void progress_changed(std::int64_t, std::int64_t rtf_written, std::int64_t document_consumed,
                          std::string_view) override {
        note(BlockEvent::progress_figure, rtf_written, document_consumed);
    }
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t rtf_written) override {
        note(BlockEvent::tab_fill, rtf_written, document_consumed);
        return AtTabFill::go_on;
    }
    bool stop_requested() override { return false; }

private:
    void note(BlockEvent::Kind kind, std::int64_t rtf_written, std::int64_t document_consumed) {
        // A block and its RTF are far below 4 GB: offsets fit 32 bits.
        events_.push_back({static_cast<std::uint32_t>(rtf_written),
                           static_cast<std::uint32_t>(document_consumed - document_offset_), kind});
    }
    std::vector<BlockEvent>& events_;
    std::int64_t document_offset_;
};

struct Block {
    enum Stage { empty, summed_up, translating, translated };
    // Changed under the helpers' lock, read without it while spinning.
    std::atomic<Stage> stage = empty;
    std::size_t number = 0;  // the blocks read before it
    BlockBytes bytes;
    std::int64_t document_offset = 0;  // the document bytes before the block
    LinesOutcome outcome;
    bool outcome_missing = false;  // no helper could sum the block up
    ConversionState entry;         // the state the block starts in
    std::string rtf;
    std::vector<BlockEvent> events;
    std::optional<DeferredFailure> failure;
    // The block's bytes a helper translated; the program's own thread
    // translates the rest, from state_after (from the entry when none were).
    std::size_t translated_bytes = 0;
    ConversionState state_after;
};

// ---- what one block does, on a helper thread ----

// The files a helper thread reads and writes blocks with, used for block
// after block: their buffers are made once, not for every block. They live
// on the thread's stack (a thread-local object that must be destroyed at the
// thread's end needs memory to be registered, and aborts without it).
struct HelperFiles {
    DocumentReader document;
    OutputFile rtf;
    LayoutLookahead lookahead;  // with the layout kept
};

std::string_view bytes_of(const Block& block, std::size_t from = 0) {
    return {reinterpret_cast<const char*>(block.bytes.buffer.data()) + from, block.bytes.size - from};
}

void sum_up_block(Block& block, const BlockPlan& plan, bool keep_layout, HelperFiles& files) {
    block.outcome = {};
    block.outcome_missing = false;
    try {
        if (plan.before_step) plan.before_step(block.number, BlockStep::summing_up);
        if (keep_layout) {
            // Keeping the layout, an empty line also ends a paragraph: the
            // summary reads every line, forwards.
            DocumentReader& document = files.document;
            open_memory_for_reading(document, bytes_of(block));
            read_lines_ending_in(document, block.bytes.line_ends);
            std::string line_copy;
            while (!at_end(document))
                add_to_outcome(block.outcome, read_line_in_place(document, line_copy).text(), true);
            close_file(document);
        } else {
            sum_up_block_bytes(block.outcome, block.bytes.buffer.data(), block.bytes.size, block.bytes.line_ends,
                               files.document);
        }
    } catch (...) {
        // Out of memory, or whatever else: without the outcome the blocks
        // after it cannot start, so the lines from this block on go line by line.
        block.outcome_missing = true;
    }
}

// The RTF bytes and notes the block holds so far.
std::size_t held_by(const Block& block, const OutputFile& rtf) {
    return static_cast<std::size_t>(bytes_written(rtf)) + block.events.size() * sizeof(BlockEvent);
}

// True when translating the line might take what the block holds beyond
// `most`. At most, a tab fill writes "\tab " CR LF and a note, a style pair
// six words, a page break "\page " CR LF, any other byte two; the opening
// and ending words and the progress figure's note fit in the rest (a
// ruler's words may be more, but rulers are short).
constexpr std::size_t per_line = 256, per_byte = 2, per_tab_fill = 7 + sizeof(BlockEvent), per_style_pair = 54,
                      per_page_break = 8;

// The most a line may add, the dearest pair on every byte.
std::size_t most_added_roughly(std::string_view line) { return per_line + line.size() * (per_style_pair / 2); }

// The most a line may add, its dear bytes counted.
std::size_t most_added(std::string_view line) {
    const auto count = [&](unsigned char byte) {
        return static_cast<std::size_t>(std::count(line.begin(), line.end(), static_cast<char>(byte)));
    };
    return per_line + line.size() * per_byte + count(tab_fill) * per_tab_fill + count(style_mark) * per_style_pair +
           count(page_break) * per_page_break;
}

bool might_outgrow(std::size_t held, std::string_view line, std::size_t most) {
    // For most lines nothing need be counted.
    if (held + most_added_roughly(line) <= most) return false;
    return held + most_added(line) > most;
}

// The same for the lines of one step of the loop that keeps the layout (the
// words it adds fit in per_line too).
bool might_outgrow(std::size_t held, const LayoutLookahead& ahead, std::size_t most) {
    const auto lines_added = [&](auto added) {
        std::size_t sum = ahead.last ? added(ahead.last->text()) : 0;
        for (const HeldLine& line : ahead.held)
            sum += added(std::string_view(ahead.bytes).substr(line.start, line.size));
        return sum;
    };
    if (held + lines_added(most_added_roughly) <= most) return false;
    return held + lines_added(most_added) > most;
}

// What a block holds and may hold, for a line that a paragraph's lines take.
struct TakenLines {
    const Block& block;
    std::size_t most;
};

bool may_take_line(const void* context, std::string_view line, std::int64_t rtf_written) {
    const auto& taken = *static_cast<const TakenLines*>(context);
    const std::size_t held = static_cast<std::size_t>(rtf_written) + taken.block.events.size() * sizeof(BlockEvent);
    return !might_outgrow(held, line, taken.most);
}

void translate_block(Block& block, const Settings& settings, const ConversionOptions& options, const BlockPlan& plan,
                     HelperFiles& files) {
    block.rtf.clear();
    block.events.clear();
    block.failure.reset();
    block.translated_bytes = 0;
    DocumentReader& document = files.document;
    OutputFile& rtf = files.rtf;
    try {
        if (plan.before_step) plan.before_step(block.number, BlockStep::translating);
        ConversionState state = block.entry;
        // Positions count from the block's place in the document, as the line loop's do.
        open_memory_for_reading(document, bytes_of(block), "MEMORY", block.document_offset);
        read_lines_ending_in(document, block.bytes.line_ends);
        open_memory_for_writing(rtf, block.rtf);
        BlockRecorder recorder(block.events, block.document_offset);
        ConversionRun run{state, settings, document, rtf, recorder, options};
        std::string line_copy;  // for the few lines that cannot be read in place
        // The lines of an open paragraph are taken together, within the same bound.
        const TakenLines taken{block, plan.most_held_per_block};
        const LineBudget budget{may_take_line, &taken};
        try {
            block.translated_bytes = block.bytes.size;
            // The layout kept: a paragraph's lines are read and translated
            // together, and the rest is left only where a step begins.
            while (options.keep_layout && !at_end(document)) {
                const auto before = static_cast<std::size_t>(bytes_consumed(document) - block.document_offset);
                read_layout_step(run, files.lookahead);
                if (might_outgrow(held_by(block, rtf), files.lookahead, plan.most_held_per_block)) {
                    block.translated_bytes = before;
                    break;
                }
                translate_layout_step(run, files.lookahead);
            }
            while (!options.keep_layout && !at_end(document)) {
                const auto before = static_cast<std::size_t>(bytes_consumed(document) - block.document_offset);
                const PaddedLine line = read_line_in_place(document, line_copy);
                if (might_outgrow(held_by(block, rtf), line.text(), plan.most_held_per_block)) {
                    // The rest of the lines go to the program's own thread,
                    // which writes them straight out.
                    block.translated_bytes = before;
                    break;
                }
                translate_line(run, line);
                if (!run.state.at_paragraph_start) translate_open_paragraph(run, &budget);
            }
        } catch (const DeferredFailure& failure) {
            block.failure = failure;
            block.translated_bytes = block.bytes.size;  // the failure ends the program there
        }
        block.state_after = std::move(state);
        // What was written before a failure is kept, as a file keeps it.
        close_file(rtf);
    } catch (...) {
        // Out of memory, or whatever else: the program's own thread
        // translates the whole block itself, as the line loop would.
        drop_unwritten(rtf);  // nothing more of it is kept
        block.rtf.clear();
        block.events.clear();
        block.failure.reset();
        block.translated_bytes = 0;
    }
    close_file(rtf);
    close_file(document);
}

// ---- the helper threads ----

struct Helpers {
    SpinningMutex lock;
    WakeUp job_queued;  // helpers sleep on it
    WakeUp job_done;    // the program's thread sleeps on it
    struct Job {
        std::function<void(HelperFiles&)> work;
        Block* block;
        Block::Stage stage_after;  // set under the lock once the work is done
    };
    std::deque<Job> jobs;
    std::atomic<std::size_t> queued = 0;    // jobs.size(), to spin on
    std::atomic<std::size_t> spinning = 0;  // helpers spinning for a job, which need no waking
    std::atomic<bool> stopping = false;
    std::size_t jobs_running = 0;  // jobs taken and not yet done
    std::vector<std::thread> threads;

    ~Helpers() {
        {
            const std::lock_guard<SpinningMutex> held(lock);
            stopping = true;
            jobs.clear();
            queued = 0;
        }
        notify_all(job_queued);
        for (std::thread& thread : threads) thread.join();
    }

    void work() {
        // A failure here is carried back, never reported from this thread.
        defer_failures_on_this_thread();
        HelperFiles files;
        std::unique_lock<SpinningMutex> held(lock);
        for (;;) {
            if (jobs.empty() && !stopping) {
                held.unlock();
                const auto job_or_stop = [&] { return queued > 0 || stopping; };
                ++spinning;
                const bool found = spin_until(job_or_stop);
                --spinning;
                // A helper that stops spinning looks once more before it sleeps.
                if (!found) sleep_until(job_queued, job_or_stop);
                held.lock();
            }
            if (stopping) return;
            // Another helper, or the program's thread, may have taken it.
            if (!jobs.empty()) do_next_job(held, files);
        }
    }

    // Takes the next job and does it with the thread's files: called with
    // the lock held and a job queued; returns with the lock held.
    void do_next_job(std::unique_lock<SpinningMutex>& held, HelperFiles& files) {
        Job job = std::move(jobs.front());
        jobs.pop_front();
        --queued;
        ++jobs_running;
        held.unlock();
        job.work(files);
        held.lock();
        --jobs_running;
        job.block->stage = job.stage_after;
        notify_one(job_done);
    }

    void start(std::size_t count) {
        // Room first: a started thread must never be dropped unjoined.
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::thread thread = start_thread_with_signals_blocked([this] { work(); });
            if (!thread.joinable()) break;
            threads.push_back(std::move(thread));
        }
    }

    // Called with the lock held.
    void queue(Block& block, Block::Stage stage_after, std::function<void(HelperFiles&)> work) {
        jobs.push_back({std::move(work), &block, stage_after});
        ++queued;
        // A sleeping helper is woken only for a job that the helpers
        // spinning, and those at work (which take the next job as soon as
        // they are done), leave over: waiting that long for one costs less
        // than a wake-up, which the program's thread pays for. With one
        // helper the program's thread works beside it, and wakes it.
        const std::size_t taking_soon = spinning + (threads.size() >= 2 ? jobs_running : 0);
        if (queued > taking_soon) notify_one(job_queued);
    }

    // Called with the lock held: waits, spinning first, until `ready()`,
    // which a job done makes true (it looks at atomics only).
    template <typename Ready>
    void wait_for_progress(std::unique_lock<SpinningMutex>& held, Ready ready) {
        held.unlock();
        if (!spin_until(ready)) sleep_until(job_done, ready);
        held.lock();
    }
};

// On the program's own thread, the lines of the block that no helper
// translated: one after another, straight to the RTF file and the screen.
// False when not even the memory to start on them could be had: nothing of
// them is written then, and `takeover_state` is the state they start in.
bool translate_rest_here(ConversionRun& run, Block& block, ConversionState& takeover_state) {
    const std::size_t from = block.translated_bytes;
    // Moved, not copied: the block is done with.
    ConversionState state = from == 0 ? std::move(block.entry) : std::move(block.state_after);
    DocumentReader rest;
    try {
        open_memory_for_reading(rest, bytes_of(block, from), "MEMORY",
                                block.document_offset + static_cast<std::int64_t>(from));
        read_lines_ending_in(rest, block.bytes.line_ends);
    } catch (const std::bad_alloc&) {
        takeover_state = std::move(state);
        return false;
    }
    // The same observer and figure: the screen is paced across the blocks as one run.
    ConversionRun here{state, run.settings, rest, run.rtf, run.observer, run.options, run.progress};
    translate_lines(here);
    run.progress = here.progress;
    close_file(rest);
    return true;
}

// Blocks' RTF texts that the RTF file borrows (write_borrowed) instead of copying
// into its buffer, oldest first, each with the mark that tells when the file
// is done with it. A block's text is borrowed only when another can take its
// place in the block; before the texts go, the file stops pointing at them.
struct BorrowedTexts {
    struct BorrowedText {
        std::string text;
        std::size_t mark;
    };
    // Borrowed texts are written within a few chunks; a few more keep the
    // copying rare when the writing lags, and cost a block's text each.
    static constexpr std::size_t most = 6;
    // Below this a text is copied: a piece of a chunk costs more than the copy.
    static constexpr std::size_t smallest = 4096;

    OutputFile& rtf;
    std::vector<BorrowedText> borrowed = {};

    explicit BorrowedTexts(OutputFile& rtf_) : rtf(rtf_) { borrowed.reserve(most); }
    BorrowedTexts(const BorrowedTexts&) = delete;
    BorrowedTexts& operator=(const BorrowedTexts&) = delete;
    ~BorrowedTexts() { stop_borrowing(rtf); }

    // A text to take the place of one about to be borrowed: the oldest borrowed one
    // once the file is done with it (waited for when as many as may are
    // out: the writing is behind, and would soon be waited for anyway), or a
    // new one while few are out; nothing when the text had better be copied.
    std::optional<std::string> replacement_for(const std::string& text) {
        if (text.size() < smallest) return std::nullopt;
        if (!borrowed.empty() && (borrowed.size() == most ? wait_until_released(rtf, borrowed.front().mark)
                                                          : borrowed_bytes_released(rtf, borrowed.front().mark))) {
            std::string freed = std::move(borrowed.front().text);
            borrowed.erase(borrowed.begin());
            return freed;
        }
        if (borrowed.size() < most) return std::string();
        return std::nullopt;
    }

    // Keeps the text, just borrowed, until the file is done with it; `text`
    // becomes `replacement`.
    void keep(std::string& text, std::string&& replacement) {
        borrowed.push_back({std::move(text), borrowing_mark(rtf)});
        text = std::move(replacement);
    }
};

// On the program's own thread: the block's RTF bytes in order, with the
// progress figures and the looks at the keyboard for its tab fills where
// the line loop has them among those bytes, then its failure, then the
// lines no helper translated. False when there was no memory to start on
// those (translate_rest_here).
bool write_out_block(ConversionRun& run, Block& block, BorrowedTexts& lending, ConversionState& takeover_state) {
    const std::string_view rtf(block.rtf);
    const std::int64_t rtf_before = bytes_written(run.rtf);
    std::optional<std::string> replacement = lending.replacement_for(block.rtf);
    std::size_t written = 0;
    auto write_up_to = [&](std::size_t end) {
        if (replacement) {
            write_borrowed(run.rtf, rtf.substr(written, end - written));
        } else {
            write_text(run.rtf, rtf.substr(written, end - written));
        }
        written = end;
    };
    for (const BlockEvent& event : block.events) {
        const std::int64_t consumed = block.document_offset + event.document_consumed;
        if (event.kind == BlockEvent::progress_figure) {
            write_up_to(event.rtf_offset);
            note_progress(run, read_position_at(consumed));
        } else if (tell_tab_fill(run.observer, consumed, rtf_before + event.rtf_offset) == AtTabFill::look_now) {
            write_up_to(event.rtf_offset);
            if (run.observer.stop_requested()) stop_run_on_request(run);
        }
    }
    write_up_to(rtf.size());
    if (replacement) lending.keep(block.rtf, std::move(*replacement));
    if (block.failure) stop_with_file_error(block.failure->message, block.failure->file, block.failure->where);
    if (block.translated_bytes < block.bytes.size && !translate_rest_here(run, block, takeover_state)) return false;
    check_for_signal();
    return true;
}

// The blocks in flight, the helpers and where the loop stands.
struct BlockLoop {
    ConversionRun& run;
    const BlockPlan& plan;
    std::vector<Block>& blocks;
    Helpers& helpers;
    std::unique_lock<SpinningMutex> held;
    std::vector<unsigned char> carried = {};  // bytes after the last block's end
    bool document_done = false;
    bool cut_failed = false;  // the rest has no clear line end
    // Memory gave out, or a block could not be summed up: no more blocks
    // are read or translated, and the line loop takes over after the last.
    bool taking_over = false;
    std::size_t next_read = 0, next_translation = 0, next_write = 0;
    std::int64_t offset;         // the document bytes before `carried`
    HelperFiles own_files;       // for the jobs this thread does itself
    ConversionState next_entry;  // the state the next block to translate starts in
    BorrowedTexts lending;       // blocks' texts the RTF file may still point at

    BlockLoop(ConversionRun& run_, const BlockPlan& plan_, std::vector<Block>& blocks_, Helpers& helpers_)
            : run(run_),
              plan(plan_),
              blocks(blocks_),
              helpers(helpers_),
              held(helpers_.lock, std::defer_lock),
              offset(bytes_consumed(run_.document)),
              next_entry(run_.state),
              lending(run_.rtf) {}

    Block& block(std::size_t number) { return blocks[number % blocks.size()]; }

    // The document bytes before the block of that number.
    std::int64_t offset_of(std::size_t number) { return number < next_read ? block(number).document_offset : offset; }

    // Reads into every free block and sums it up. Only this thread touches
    // a block that is empty, so the reading goes on without the lock. The
    // summing up reads a few lines at the block's end: quicker here than a
    // job handed to a helper and waited for.
    void read_free_blocks() {
        while (!document_done && block(next_read).stage == Block::empty) {
            Block& next = block(next_read);
            held.unlock();
            // A failure to read (run_blocks hands the rest to the line loop)
            // or to sum up (carried to the translation, as a helper's are) is
            // no report from here.
            const DeferFailuresHere deferred;
            if (plan.before_step) plan.before_step(next_read, BlockStep::reading);
            BlockCut cut = read_block(run.document, plan.block_bytes, next.bytes, carried, run.options.keep_layout);
            // Data that stops at a 0x1A may go on past it, as a keep pair's
            // count: only reading line by line tells, so from this block on
            // the line loop reads.
            if (data_stopped_at_mark(run.document)) cut = BlockCut::no_clear_line_end;
            if (cut == BlockCut::block || cut == BlockCut::last_block) {
                next.number = next_read;
                sum_up_block(next, plan, run.options.keep_layout, own_files);
            }
            held.lock();
            if (cut == BlockCut::nothing_left || cut == BlockCut::no_clear_line_end) {
                // The bytes without a clear line end, and the rest, go line by line.
                document_done = true;
                cut_failed = cut == BlockCut::no_clear_line_end;
                return;
            }
            next.document_offset = offset;
            offset += static_cast<std::int64_t>(next.bytes.size);
            next.stage = Block::summed_up;
            ++next_read;
            document_done = cut == BlockCut::last_block;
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
            apply_outcome(after, run.settings, next.outcome);
            const Settings& settings = run.settings;
            const ConversionOptions& options = run.options;
            const BlockPlan& block_plan = plan;
            helpers.queue(next, Block::translated, [&next, &settings, &options, &block_plan](HelperFiles& files) {
                translate_block(next, settings, options, block_plan, files);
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
                // No memory, or reading ahead failed: the blocks before are
                // written, and the line loop reads on from there (meeting a
                // failure that stays where reading line by line meets it).
                const auto take_over = [&] {
                    if (!held.owns_lock()) held.lock();
                    taking_over = true;
                };
                try {
                    read_free_blocks();
                    queue_translations();
                } catch (const std::bad_alloc&) {
                    take_over();
                } catch (const DeferredFailure&) {
                    take_over();
                }
            }
            if (taking_over ? next_write == next_translation : document_done && next_write == next_read) break;
            Block& oldest = block(next_write);
            if (oldest.stage != Block::translated && !helpers.jobs.empty() &&
                helpers.jobs_running >= helpers.threads.size()) {
                // Every helper is busy: rather than wait, this thread does a
                // job itself; its failures are carried back like a helper's.
                const DeferFailuresHere deferred;
                helpers.do_next_job(held, own_files);
                continue;
            }
            if (oldest.stage != Block::translated) {
                helpers.wait_for_progress(held, [&] { return oldest.stage == Block::translated; });
                continue;
            }
            held.unlock();
            ConversionState takeover_state;
            if (!write_out_block(run, oldest, lending, takeover_state)) {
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

void translate_lines_by_blocks(ConversionRun& run, const BlockPlan& plan) {
    std::optional<std::int64_t> line_loop_from = bytes_consumed(run.document);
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
    if (*line_loop_from != bytes_consumed(run.document)) reposition_for_reading(run.document, *line_loop_from);
    translate_lines(run);
}

bool translate_lines_in_parallel(ConversionRun& run) {
    // The processors are asked last: most documents are small, and a folder
    // of them should not cost a system call each for it.
    // Pictures are read and encoded as their lines come, one at a time.
    if (run.options.pictures) return false;
    // A document from a caller's function cannot be read again where the
    // line loop would have to take over.
    if (!can_reposition(run.document)) return false;
    if (file_length(run.document) - bytes_consumed(run.document) < smallest_parallel_document) return false;
    const unsigned processors = usable_processors();
    // With two, the program's own thread translates blocks beside the helper
    // whenever the next block to write is not ready.
    if (processors < 2) return false;
    // The program's own thread writes the RTF file between blocks: the
    // helpers have the other processors.
    hand_full_chunks_to(run.rtf, make_unthreaded_chunk_writer);
    BlockPlan plan;
    plan.helpers = std::min<std::size_t>(processors - 1, most_helpers);
    // Few helpers need more blocks ahead: the program's own thread, which
    // translates beside them, must find one ready when it is done writing.
    plan.blocks_in_flight = std::max<std::size_t>(plan.helpers + 2, 6);
    translate_lines_by_blocks(run, plan);
    return true;
}

}  // namespace brasko
