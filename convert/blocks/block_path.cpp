#include "convert/blocks/block_path.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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
    enum Stage { empty, queued, done };
    // Changed under the lock, read without it while spinning.
    std::atomic<Stage> stage = empty;
    // Set when it is queued: which block it is and where its cuts are
    // looked for (the nominal ends, a block's size apart).
    std::size_t number = 0;
    std::int64_t nominal_start = 0, nominal_end = 0;
    bool first = false, last = false;
    // The state it starts in, told by the thread that did the block before
    // (or set when it is queued): known, or broken where the block before
    // went unread (the line loop takes over there).
    enum class Entry : unsigned char { unknown, known, broken };
    std::atomic<Entry> entry_told = Entry::unknown;
    ConversionState entry;
    // The state after it, kept here (under the lock) where the next block
    // was not queued yet when it was known: unknown where none is kept.
    Entry exit_kept = Entry::unknown;
    ConversionState exit;
    // Set by the thread that reads and translates it.
    bool broken = false;               // not read or summed up: the line loop takes over at its start
    std::string_view text;             // its bytes, in that thread's buffer
    std::int64_t document_offset = 0;  // the document bytes before the block
    LinesOutcome outcome;
    bool outcome_missing = false;  // no helper could sum the block up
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
// after block: their buffers are made once, not for every block, and the
// block's bytes are read into a buffer of the thread's own, which stays in
// its processor's cache. They live on the thread's stack (a thread-local
// object that must be destroyed at the thread's end needs memory to be
// registered, and aborts without it).
struct HelperFiles {
    DocumentReader document;
    OutputFile rtf;
    LayoutLookahead lookahead;  // with the layout kept
    std::vector<unsigned char> bytes;
};

// Good only on the thread doing the block: its buffer serves its next block.
std::string_view bytes_of(const Block& block) { return block.text; }

void sum_up_block(Block& block, const BlockPlan& plan, bool keep_layout, LineEnds line_ends, HelperFiles& files) {
    block.outcome = {};
    block.outcome_missing = false;
    try {
        if (plan.before_step) plan.before_step(block.number, BlockStep::summing_up);
        if (keep_layout) {
            // Keeping the layout, an empty line also ends a paragraph: the
            // summary reads every line, forwards.
            DocumentReader& document = files.document;
            open_memory_for_reading(document, bytes_of(block));
            read_lines_ending_in(document, line_ends);
            std::string line_copy;
            while (!at_end(document))
                add_to_outcome(block.outcome, read_line_in_place(document, line_copy).text(), true);
            close_file(document);
        } else {
            const auto* bytes = reinterpret_cast<const unsigned char*>(block.text.data());
            sum_up_block_bytes(block.outcome, bytes, block.text.size(), line_ends, files.document);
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
                     LineEnds line_ends, HelperFiles& files) {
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
        read_lines_ending_in(document, line_ends);
        open_memory_for_writing(rtf, block.rtf);
        BlockRecorder recorder(block.events, block.document_offset);
        ConversionRun run{state, settings, document, rtf, recorder, options};
        std::string line_copy;  // for the few lines that cannot be read in place
        // The lines of an open paragraph are taken together, within the same bound.
        const TakenLines taken{block, plan.most_held_per_block};
        const LineBudget budget{may_take_line, &taken};
        try {
            block.translated_bytes = block.text.size();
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
            block.translated_bytes = block.text.size();  // the failure ends the program there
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

// The blocks in flight and the threads that read, sum up and translate
// them. A job is the next block queued: its thread reads the block's bytes
// into a buffer of its own, finds its cuts, sums it up, waits for the state
// it starts in, tells the next block the state after it, and translates it.
// The states are handed on from block to block by the threads that do
// them, so that none waits for the program's own thread, which only queues
// the blocks and writes them out in order.
struct BlockWork {
    const Settings& settings;
    const ConversionOptions& options;
    const BlockPlan& plan;
    DocumentBytes source;
    LineEnds line_ends;
    std::int64_t start;   // where the first block starts
    std::int64_t length;  // where the last block ends
    // The bytes before a nominal end in which its cut is looked for first;
    // where there is none, in the whole block's worth before it.
    std::int64_t window;
    std::vector<Block>& blocks;

    SpinningMutex lock;
    WakeUp job_queued;                         // helpers sleep on it
    WakeUp job_done;                           // the program's thread sleeps on it
    WakeUp entry_told;                         // threads waiting for the state their block starts in
    std::atomic<std::size_t> next_queued = 0;  // the blocks queued so far
    std::atomic<std::size_t> next_taken = 0;   // the blocks a thread has taken
    std::atomic<std::size_t> spinning = 0;     // helpers spinning for a job, which need no waking
    std::atomic<bool> stopping = false;
    std::size_t jobs_running = 0;  // blocks taken and not yet done, under the lock
    std::vector<std::thread> threads;

    BlockWork(ConversionRun& run, const BlockPlan& plan_, std::vector<Block>& blocks_)
            : settings(run.settings),
              options(run.options),
              plan(plan_),
              source(document_bytes(run.document)),
              line_ends(line_ends_of(run.document)),
              start(bytes_consumed(run.document)),
              length(std::max(start, file_length(run.document))),
              window(static_cast<std::int64_t>(std::min<std::size_t>(plan_.block_bytes, 4096))),
              blocks(blocks_) {}
    BlockWork(const BlockWork&) = delete;
    BlockWork& operator=(const BlockWork&) = delete;

    ~BlockWork() {
        {
            const std::lock_guard<SpinningMutex> held(lock);
            stopping = true;
        }
        notify_all(job_queued);
        notify_all(entry_told);
        for (std::thread& thread : threads) thread.join();
        release_document_bytes(source);
    }

    Block& block(std::size_t number) { return blocks[number % blocks.size()]; }

    // The blocks the document is cut into, a block's size apart.
    std::size_t block_count() const {
        const auto bytes = static_cast<std::int64_t>(plan.block_bytes);
        return static_cast<std::size_t>((length - start + bytes - 1) / bytes);
    }

    void work() {
        // A failure here is carried back, never reported from this thread.
        defer_failures_on_this_thread();
        HelperFiles files;
        std::unique_lock<SpinningMutex> held(lock);
        for (;;) {
            const auto job_or_stop = [&] { return next_taken < next_queued || stopping; };
            if (!job_or_stop()) {
                held.unlock();
                ++spinning;
                const bool found = spin_until(job_or_stop);
                --spinning;
                // A helper that stops spinning looks once more before it sleeps.
                if (!found) sleep_until(job_queued, job_or_stop);
                held.lock();
            }
            if (stopping) return;
            // Another helper, or the program's thread, may have taken it.
            if (next_taken < next_queued) do_next_block(held, files);
        }
    }

    // Takes the next block queued and does it with the thread's files:
    // called with the lock held and a block queued; returns with the lock held.
    void do_next_block(std::unique_lock<SpinningMutex>& held, HelperFiles& files) {
        Block& next = block(next_taken);
        ++next_taken;
        ++jobs_running;
        held.unlock();
        do_block(next, files);
        held.lock();
        --jobs_running;
        next.stage = Block::done;
        notify_one(job_done);
    }

    void start_helpers(std::size_t count) {
        // Room first: a started thread must never be dropped unjoined.
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::thread thread = start_thread_with_signals_blocked([this] { work(); });
            if (!thread.joinable()) break;
            threads.push_back(std::move(thread));
        }
    }

    // Called with the lock held: queues the next block, whose place is
    // empty, starting in `entry` when it is the first.
    void queue_next(const ConversionState* entry) {
        const std::size_t number = next_queued;
        const auto bytes = static_cast<std::int64_t>(plan.block_bytes);
        Block::Entry told = Block::Entry::unknown;
        ConversionState entry_state;
        if (entry != nullptr) {
            entry_state = *entry;
            told = Block::Entry::known;
        } else {
            // The state after the block before, where its thread knew it
            // before this one was queued (its place may be this one's).
            Block& before = block(number - 1);
            if (before.number == number - 1 && before.exit_kept != Block::Entry::unknown) {
                told = before.exit_kept;
                entry_state = std::move(before.exit);
                before.exit_kept = Block::Entry::unknown;
            }
        }
        Block& next = block(number);
        next.number = number;
        next.first = number == 0;
        next.last = number + 1 == block_count();
        next.nominal_start = start + static_cast<std::int64_t>(number) * bytes;
        next.nominal_end = next.last ? length : next.nominal_start + bytes;
        next.entry = std::move(entry_state);
        next.entry_told = told;
        next.exit_kept = Block::Entry::unknown;
        next.broken = false;
        next.stage = Block::queued;
        ++next_queued;
        // A sleeping helper is woken only for a job that the helpers
        // spinning, and those at work (which take the next job as soon as
        // they are done), leave over: waiting that long for one costs less
        // than a wake-up, which the program's thread pays for. With one
        // helper the program's thread works beside it, and wakes it.
        const std::size_t taking_soon = spinning + (threads.size() >= 2 ? jobs_running : 0);
        if (next_queued - next_taken > taking_soon) notify_one(job_queued);
    }

    // Tells the next block the state it starts in (nothing: broken); the
    // block itself keeps it where the next is not queued yet.
    void tell_exit(Block& done_block, ConversionState* exit) {
        {
            const std::lock_guard<SpinningMutex> held(lock);
            Block& next = block(done_block.number + 1);
            if (next.stage != Block::empty && next.number == done_block.number + 1) {
                if (exit != nullptr) next.entry = std::move(*exit);
                next.entry_told = exit != nullptr ? Block::Entry::known : Block::Entry::broken;
            } else {
                if (exit != nullptr) done_block.exit = std::move(*exit);
                done_block.exit_kept = exit != nullptr ? Block::Entry::known : Block::Entry::broken;
            }
        }
        notify_all(entry_told);
    }

    // Finds where the block lies and reads its bytes into the thread's
    // buffer: false where they cannot be had (a read failed or came short,
    // no memory, no cut, a 0x1A that may end the data), and the line loop
    // takes over at the block's start.
    bool read_block(Block& next, HelperFiles& files) {
        try {
            if (plan.before_step) plan.before_step(next.number, BlockStep::reading);
            const auto whole = static_cast<std::int64_t>(plan.block_bytes);
            const bool paragraph_ends = options.keep_layout;
            std::int64_t lookback = next.first ? 0 : window;
            for (;;) {
                // The cut at a nominal end is looked for in the bytes before
                // it and the two after it (a line end's LF): the same bytes
                // for the blocks on both sides.
                const std::int64_t from = next.nominal_start - lookback;
                const std::int64_t to = next.last ? length : std::min(next.nominal_end + 2, length);
                const auto size = static_cast<std::size_t>(to - from);
                files.bytes.resize(size);
                unsigned char* bytes = files.bytes.data();
                if (read_bytes_at(source, from, bytes, size) != static_cast<std::int64_t>(size)) return false;
                std::size_t begin = 0;
                if (!next.first) {
                    begin = cut_in_window(bytes, std::min(size, static_cast<std::size_t>(lookback) + 2), line_ends,
                                          paragraph_ends);
                    if (begin == 0 && lookback < whole) {
                        lookback = whole;
                        continue;
                    }
                    if (begin == 0) return false;
                }
                std::size_t end = size;
                if (!next.last) {
                    auto at = static_cast<std::size_t>(next.nominal_end - window - from);
                    end = cut_in_window(bytes + at, size - at, line_ends, paragraph_ends);
                    if (end == 0 && window < whole) {
                        at = static_cast<std::size_t>(next.nominal_end - whole - from);
                        end = cut_in_window(bytes + at, size - at, line_ends, paragraph_ends);
                    }
                    if (end == 0) return false;
                    end += at;
                }
                if (end < begin) return false;
                next.text = std::string_view(reinterpret_cast<const char*>(bytes) + begin, end - begin);
                next.document_offset = from + static_cast<std::int64_t>(begin);
                // Data that stops at a 0x1A may go on past it, as a keep
                // pair's count: only reading line by line tells.
                return std::memchr(next.text.data(), end_of_file_mark, next.text.size()) == nullptr;
            }
        } catch (...) {
            // Out of memory, or a failure the hook made: no report from here.
            return false;
        }
    }

    void do_block(Block& next, HelperFiles& files) {
        next.text = {};
        const bool read = read_block(next, files);
        if (read) sum_up_block(next, plan, options.keep_layout, line_ends, files);
        const auto entry_or_stop = [&] { return next.entry_told != Block::Entry::unknown || stopping; };
        if (!spin_until(entry_or_stop)) sleep_until(entry_told, entry_or_stop);
        if (stopping) return;
        next.broken = !read || next.outcome_missing || next.entry_told == Block::Entry::broken;
        std::optional<ConversionState> exit;
        if (!next.broken) {
            try {
                exit.emplace(next.entry);
                apply_outcome(*exit, settings, next.outcome);
            } catch (...) {
                next.broken = true;
            }
        }
        tell_exit(next, next.broken ? nullptr : &*exit);
        if (next.broken) return;
        translate_block(next, settings, options, plan, line_ends, files);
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

// Where the program's own thread reads the lines of a block that no helper
// translated: read again from the document (rare: a block whose RTF
// outgrew its bound, or whose helper had no memory), so that every block's
// bytes stay in its helper's buffer, never kept for the writing.
struct RestReading {
    DocumentBytes source;
    LineEnds line_ends;
    std::vector<unsigned char> bytes = {};
};

// On the program's own thread, the lines of the block that no helper
// translated: one after another, straight to the RTF file and the screen.
// False when they could not be read again (no memory, a read that failed or
// came short): nothing of them is written then, `takeover_state` is the
// state they start in, and the line loop reads them.
bool translate_rest_here(ConversionRun& run, Block& block, RestReading& reading, ConversionState& takeover_state) {
    const std::size_t from = block.translated_bytes;
    const std::int64_t offset = block.document_offset + static_cast<std::int64_t>(from);
    // Moved, not copied: the block is done with.
    ConversionState state = from == 0 ? std::move(block.entry) : std::move(block.state_after);
    DocumentReader rest;
    try {
        const std::size_t size = block.text.size() - from;
        reading.bytes.resize(size);
        if (read_bytes_at(reading.source, offset, reading.bytes.data(), size) != static_cast<std::int64_t>(size)) {
            takeover_state = std::move(state);
            return false;
        }
        open_memory_for_reading(rest, std::string_view(reinterpret_cast<const char*>(reading.bytes.data()), size),
                                "MEMORY", offset);
        read_lines_ending_in(rest, reading.line_ends);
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
// lines no helper translated. False when those could not be read again
// (translate_rest_here).
bool write_out_block(ConversionRun& run, Block& block, RestReading& rest, BorrowedTexts& lending,
                     ConversionState& takeover_state) {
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
    if (block.translated_bytes < block.text.size() && !translate_rest_here(run, block, rest, takeover_state))
        return false;
    check_for_signal();
    return true;
}

// Queues the blocks, writes them out in order as they are done, and leaves
// run.state as it stands after the last block written.
struct BlockLoop {
    ConversionRun& run;
    BlockWork& work;
    const ConversionState& first_entry;
    std::unique_lock<SpinningMutex> held;
    std::size_t next_write = 0;
    std::int64_t written_to;  // the document bytes before the next block to write
    HelperFiles own_files;    // for the jobs this thread does itself
    RestReading rest;         // for the lines of blocks no helper translated
    BorrowedTexts lending;    // blocks' texts the RTF file may still point at

    BlockLoop(ConversionRun& run_, BlockWork& work_, const ConversionState& first_entry_)
            : run(run_),
              work(work_),
              first_entry(first_entry_),
              held(work_.lock, std::defer_lock),
              written_to(work_.start),
              rest{work_.source, work_.line_ends},
              lending(run_.rtf) {}

    // Runs the blocks through the threads and writes them out in order;
    // returns the document bytes consumed before the first line the line
    // loop must take (the end of the last block when all went by blocks:
    // the line loop finds the end of data there, or what was added since).
    std::int64_t run_blocks() {
        const std::size_t count = work.block_count();
        held.lock();
        for (;;) {
            while (work.next_queued < count && work.block(work.next_queued).stage == Block::empty) {
                work.queue_next(work.next_queued == 0 ? &first_entry : nullptr);
            }
            if (next_write == count) break;
            Block& oldest = work.block(next_write);
            if (oldest.stage != Block::done && work.next_taken < work.next_queued &&
                work.jobs_running >= work.threads.size()) {
                // Every helper is busy: rather than wait, this thread does a
                // block itself; its failures are carried back like a helper's.
                const DeferFailuresHere deferred;
                work.do_next_block(held, own_files);
                continue;
            }
            if (oldest.stage != Block::done) {
                work.wait_for_progress(held, [&] { return oldest.stage == Block::done; });
                continue;
            }
            held.unlock();
            if (oldest.broken) {
                // Not read or summed up: the line loop reads on from its start
                // (meeting a failure that stays where reading line by line meets it).
                run.state = std::move(oldest.entry);
                return written_to;
            }
            ConversionState takeover_state;
            if (!write_out_block(run, oldest, rest, lending, takeover_state)) {
                // The lines left to this thread could not be read again: the
                // line loop takes over from them, once the helpers have ended.
                run.state = std::move(takeover_state);
                return oldest.document_offset + static_cast<std::int64_t>(oldest.translated_bytes);
            }
            written_to = oldest.document_offset + static_cast<std::int64_t>(oldest.text.size());
            held.lock();
            oldest.stage = Block::empty;
            ++next_write;
        }
        // The last block's thread kept the state after it: no block follows.
        if (count > 0) run.state = std::move(work.block(count - 1).exit);
        held.unlock();
        return written_to;
    }
};

}  // namespace

void translate_lines_by_blocks(ConversionRun& run, const BlockPlan& plan) {
    std::int64_t line_loop_from = bytes_consumed(run.document);
    {
        std::vector<Block> blocks;
        std::optional<BlockWork> work;
        std::optional<ConversionState> first_entry;
        std::optional<BlockLoop> loop;
        try {
            blocks = std::vector<Block>(std::max<std::size_t>(plan.blocks_in_flight, 1));
            first_entry.emplace(run.state);
            work.emplace(run, plan, blocks);
            work->start_helpers(plan.helpers);
            if (!work->threads.empty()) loop.emplace(run, *work, *first_entry);
        } catch (const std::bad_alloc&) {
            // No memory for blocks at all: nothing was read, it all goes line by line.
        }
        if (loop) line_loop_from = loop->run_blocks();
        // The helpers end here, and the blocks' memory goes, before the line loop runs.
    }
    if (line_loop_from != bytes_consumed(run.document)) reposition_for_reading(run.document, line_loop_from);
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
    // Blocks are written out in order: while the oldest is still being
    // translated, the threads done with theirs need more to take. With two
    // helpers or more, many small blocks ahead (within the memory of fewer
    // large ones); with one, the program's own thread translates beside it
    // and must find a block ready when it is done writing, and more blocks
    // ahead only take more memory and cache (both measured: docs/benchmarks.md).
    if (plan.helpers >= 2) {
        plan.block_bytes = 32 * 1024;
        plan.blocks_in_flight = plan.helpers + 10;
        // Twice the block, as for the larger blocks: a block of tab fills
        // then takes no more memory than one of text.
        plan.most_held_per_block = 2 * plan.block_bytes;
    } else {
        plan.blocks_in_flight = 6;
    }
    translate_lines_by_blocks(run, plan);
    return true;
}

}  // namespace brasko
