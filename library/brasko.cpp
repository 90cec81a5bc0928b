// The C interface of include/brasko/brasko.h over the conversion: a call's
// files, settings, options and observer are its own, and its failures come
// back as a result instead of the program's reports and ways out.

#include "brasko/brasko.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "convert/conversion.h"
#include "frame/document_reader.h"
#include "frame/dos_names.h"
#include "frame/output_file.h"
#include "frame/program_exit.h"
#include "frame/settings.h"

struct brasko_settings {
    brasko::Settings values;
};

namespace {

using namespace brasko;

constexpr unsigned known_flags = BRASKO_KEEP_LAYOUT | BRASKO_PICTURES | BRASKO_AS_SHOWN | BRASKO_LIGHT_GREY |
                                 BRASKO_LF_LINE_ENDS | BRASKO_DOS_NAMES | BRASKO_DOS_RTF_NAME | BRASKO_PARTIAL_NEW_RTF;

// The options of the 1.0 header end with its progress function.
constexpr std::size_t first_options_size = offsetof(brasko_options, progress) + sizeof(brasko_progress_fn);

// The names the files of a call go by (a failure's report names no file).
constexpr std::string_view document_name = "DOCUMENT.DOC";
constexpr std::string_view rtf_name = "DOCUMENT.RTF";

void put_text(char* into, std::size_t room, std::string_view text) {
    const std::size_t size = std::min(text.size(), room - 1);
    if (size > 0) std::memcpy(into, text.data(), size);
    into[size] = '\0';
}

int finish(brasko_result* result, int code, std::string_view message, std::string_view address = {},
           const FailedFile& file = {}) {
    if (result != nullptr) {
        result->code = code;
        put_text(result->message, sizeof result->message, message);
        put_text(result->address, sizeof result->address, address);
        put_text(result->file, sizeof result->file, file.name);
        put_text(result->reason, sizeof result->reason, file.reason);
    }
    return code;
}

void clear(brasko_result* result) {
    if (result == nullptr) return;
    *result = brasko_result{};
}

// The caller's number of a setting or a character set is taken as a number:
// a C caller may pass any, and only the known ones name something.
std::string* field_of(Settings& settings, int setting) {
    switch (setting) {
        case BRASKO_FONT_TABLE:
            return &settings.font_table;
        case BRASKO_PICA_FONT:
            return &settings.pica_font;
        case BRASKO_ELITE_FONT:
            return &settings.elite_font;
        case BRASKO_CONDENSED_FONT:
            return &settings.condensed_font;
        case BRASKO_EXPANDED_FONT:
            return &settings.expanded_font;
        case BRASKO_LEFT_MARGIN:
            return &settings.left_margin;
        case BRASKO_TOP_MARGIN:
            return &settings.top_margin;
        case BRASKO_BOTTOM_MARGIN:
            return &settings.bottom_margin;
        case BRASKO_HEADER_MARGIN:
            return &settings.header_margin;
        case BRASKO_FOOTER_MARGIN:
            return &settings.footer_margin;
        case BRASKO_FORCE_PLAIN:
            return &settings.force_plain;
    }
    return nullptr;
}

// The caller's options checked and completed; a refusal's message otherwise.
std::optional<brasko_options> checked_options(const brasko_options* given, std::string& refusal) {
    brasko_options options;
    brasko_options_init(&options);
    if (given == nullptr) return options;
    if (given->struct_size < first_options_size) {
        refusal = "options with a struct_size too small: use brasko_options_init";
        return std::nullopt;
    }
    // A later header's fields that this library does not know must be unused.
    const auto* bytes = reinterpret_cast<const unsigned char*>(given);
    if (given->struct_size > sizeof options &&
        std::any_of(bytes + sizeof options, bytes + given->struct_size, [](unsigned char byte) { return byte != 0; })) {
        refusal = "an option this library does not know";
        return std::nullopt;
    }
    // An earlier header's options lack the later fields: those stay unset.
    std::memcpy(&options, given, std::min(given->struct_size, sizeof options));
    options.struct_size = sizeof options;
    if ((options.flags & ~known_flags) != 0) {
        refusal = "a flag this library does not know";
        return std::nullopt;
    }
    if (options.charset < BRASKO_CHARSET_RAW || options.charset > BRASKO_CHARSET_AUTO) {
        refusal = "a character set this library does not know";
        return std::nullopt;
    }
    return options;
}

CharsetChoice charset_choice(int charset) {
    switch (charset) {
        case BRASKO_CHARSET_ATARI:
            return CharsetChoice::atari;
        case BRASKO_CHARSET_PC:
            return CharsetChoice::pc;
        case BRASKO_CHARSET_AUTO:
            return CharsetChoice::automatic;
        case BRASKO_CHARSET_RAW:
            break;
    }
    return CharsetChoice::raw;
}

// What the command line would add, from the options (the character set
// aside); `document_folder` is where pictures come from when no source is given.
ConversionOptions conversion_options(const brasko_options& options, void* userdata,
                                     const std::optional<std::string>& document_folder = std::nullopt) {
    ConversionOptions conversion;
    conversion.as_shown = (options.flags & BRASKO_AS_SHOWN) != 0;
    // The faithful page is made on top of the kept layout.
    conversion.keep_layout = (options.flags & BRASKO_KEEP_LAYOUT) != 0 || conversion.as_shown;
    conversion.light = (options.flags & BRASKO_LIGHT_GREY) != 0 ? LightText::grey : LightText::strike;
    conversion.pictures = (options.flags & BRASKO_PICTURES) != 0;
    if (!conversion.pictures) return conversion;
    if (options.picture != nullptr) {
        conversion.picture_file = [picture = options.picture, userdata](std::string_view name) {
            const std::string terminated(name);
            const char* bytes = nullptr;
            std::size_t size = 0;
            std::optional<std::string> file;
            if (picture(userdata, terminated.c_str(), terminated.size(), &bytes, &size) == 0 &&
                (bytes != nullptr || size == 0)) {
                file.emplace(bytes == nullptr ? "" : std::string(bytes, size));
            }
            return file;
        };
    } else if (options.picture_folder != nullptr && options.picture_folder[0] != '\0') {
        conversion.document_folder = options.picture_folder;
        if (!conversion.document_folder.ends_with('/') && !conversion.document_folder.ends_with('\\')) {
            conversion.document_folder += '/';
        }
    } else if (document_folder) {
        conversion.document_folder = *document_folder;
    } else {
        // No source: every picture is its placeholder, and no file is looked for.
        conversion.picture_file = [](std::string_view) { return std::optional<std::string>(); };
    }
    return conversion;
}

// The call's settings: the caller's, or the defaults, made only where none
// are given (a run of many documents gives them every time).
const Settings& settings_of(const brasko_options& options, std::optional<Settings>& defaults) {
    if (options.settings != nullptr) return options.settings->values;
    return defaults.emplace();
}

// The RTF's way out to the caller, counting what it took.
struct Delivery {
    brasko_write_fn write;
    void* userdata;
    std::int64_t delivered = 0;
};

int deliver(void* context, const unsigned char* bytes, std::size_t count) {
    auto& delivery = *static_cast<Delivery*>(context);
    // A negative answer names the system's error; the file takes it as it is.
    if (const int failed = delivery.write(delivery.userdata, reinterpret_cast<const char*>(bytes), count)) {
        return failed;
    }
    delivery.delivered += static_cast<std::int64_t>(count);
    return 0;
}

struct Source {
    brasko_read_fn read;
    void* userdata;
};

std::int64_t take(void* context, unsigned char* into, std::size_t count) {
    const auto& source = *static_cast<const Source*>(context);
    return source.read(source.userdata, reinterpret_cast<char*>(into), count);
}

// Tells the caller's functions of the progress and the warnings, and asks
// its may_stop function where the program looks at its keyboard, as often.
class CallerObserver : public ConversionObserver {
public:
    CallerObserver(const brasko_options& options, void* userdata, std::int64_t size)
            : options_(options), userdata_(userdata), size_(size) {
        if (options.may_stop == nullptr) tab_fills_quiet_until = std::numeric_limits<std::int64_t>::max();
    }
    void progress_changed(std::int64_t, std::int64_t rtf_written, std::int64_t document_consumed,
                          std::string_view figure) override {
        if (options_.progress == nullptr) return;
        const std::string text(figure);
        const brasko_progress progress{document_consumed, size_, rtf_written, text.c_str()};
        if (options_.progress(userdata_, &progress) != 0) stop_on_request();
    }
    // Asked at the pace the program looks at its keyboard.
    AtTabFill at_tab_fill(std::int64_t document_consumed, std::int64_t) override {
        if (options_.may_stop == nullptr) return AtTabFill::go_on;
        return pace_.at_tab_fill(*this, document_consumed);
    }
    AtTabFill at_picture_work() override {
        return options_.may_stop != nullptr ? AtTabFill::look_now : AtTabFill::go_on;
    }
    bool stop_requested() override {
        if (options_.may_stop == nullptr) return false;
        const int answer = options_.may_stop(userdata_);
        if (answer == BRASKO_ASK_AGAIN) pace_.look_again_at_once(*this);
        return answer == BRASKO_STOP;
    }
    void set_document_size(std::int64_t size) { size_ = size; }
    void warning(std::string_view message) override {
        if (options_.warning != nullptr) options_.warning(userdata_, std::string(message).c_str());
    }

private:
    const brasko_options& options_;
    void* userdata_;
    std::int64_t size_;
    TabFillPace pace_;
};

// The document of a call: a buffer, or the caller's read function.
struct Input {
    std::string_view buffer;
    std::optional<Source> source;
    std::int64_t size;
};

void open_input(DocumentReader& document, const Input& input) {
    if (input.source) {
        open_source_for_reading(document, ByteSource{take, const_cast<Source*>(&*input.source)},
                                std::max<std::int64_t>(input.size, 0), document_name);
    } else {
        open_memory_for_reading(document, input.buffer, document_name);
    }
}

// Closes a file after an ending, keeping what was written; a failure then
// changes no result.
template <typename File>
void close_after_ending(File& file) noexcept {
    try {
        close_file(file);
    } catch (...) {
        // The ending already stands.
    }
}

// Runs `body` (given the observer, the conversion options and the call's
// files to close after an ending) under the call's quiet ways out, and
// turns every ending into the result.
template <typename Body>
int run_conversion(const brasko_options& options, void* userdata, std::int64_t size, brasko_result* result,
                   Body&& body) {
    Delivery* delivery = nullptr;
    DocumentReader* document = nullptr;
    // The caller's function is asked at every safe point, as it is.
    const QuietWaysOut quiet(Interruption{options.interrupted, userdata});
    int code = BRASKO_OK;
    ProgramExit ending;
    try {
        CallerObserver observer(options, userdata, size);
        body(observer, delivery, document);
    } catch (const ProgramExit& exit) {
        code = exit.status == exit_interrupted ? BRASKO_INTERRUPTED : exit.status;
        ending = exit;
    } catch (const DeferredFailure& failure) {
        code = BRASKO_ERROR;
        ending = ProgramExit{exit_error, failure.message, report_address(failure.where), failure.file};
    } catch (const std::bad_alloc&) {
        ending = report_out_of_memory();
        code = BRASKO_ERROR;
    }
    if (result != nullptr) {
        result->document_bytes = document != nullptr ? bytes_consumed(*document) : 0;
        result->rtf_bytes = delivery != nullptr ? delivery->delivered : 0;
    }
    return finish(result, code, ending.message, ending.address, ending.file);
}

int convert(const Input& input, brasko_write_fn write, void* userdata, const brasko_options* given,
            brasko_result* result) {
    clear(result);
    if (write == nullptr) return finish(result, BRASKO_INVALID, "no write function");
    if (!input.source && input.buffer.data() == nullptr && !input.buffer.empty()) {
        return finish(result, BRASKO_INVALID, "no document");
    }
    std::string refusal;
    const std::optional<brasko_options> options = checked_options(given, refusal);
    if (!options) return finish(result, BRASKO_INVALID, refusal);
    if (input.source && options->charset == BRASKO_CHARSET_AUTO) {
        return finish(result, BRASKO_INVALID, "the automatic character set needs the document as a buffer");
    }
    Delivery delivery{write, userdata};
    DocumentReader document;
    OutputFile rtf;
    const int code = run_conversion(
        *options, userdata, input.size, result,
        [&](CallerObserver& observer, Delivery*& delivered, DocumentReader*& read) {
            delivered = &delivery;
            read = &document;
            try {
                std::optional<Settings> defaults;
                const Settings& settings = settings_of(*options, defaults);
                ConversionOptions conversion = conversion_options(*options, userdata);
                // A buffer with no CR but LFs is read with LF line ends, as the
                // program reads such a file; a stream with those it is told.
                open_input(document, input);
                if (!input.source) {
                    read_with_line_ends_held(document, observer);
                } else if ((options->flags & BRASKO_LF_LINE_ENDS) != 0) {
                    read_lines_ending_in(document, line_feed_line_ends);
                    observer.warning(line_feed_warning);
                }
                if (options->charset == BRASKO_CHARSET_AUTO) {
                    const LineEnds ends = line_ends_of(document);
                    conversion.charset = choose_charset_reading(CharsetChoice::automatic, document);
                    open_input(document, input);
                    read_lines_ending_in(document, ends);
                } else {
                    conversion.charset = charset_for(charset_choice(options->charset), {});
                }
                ConversionState state;
                state.progress_total = static_cast<float>(file_length(document) / 128);
                open_sink_for_writing(rtf, ByteSink{deliver, &delivery}, rtf_name);
                ConversionRun run{state, settings, document, rtf, observer, conversion};
                translate_document(run);
                close_file(rtf);
                close_file(document);
            } catch (...) {
                close_after_ending(rtf);
                close_after_ending(document);
                throw;
            }
        });
    return code;
}

// A call on files: the RTF's way out, the files, and the counts the
// conversion leaves in them. It stays where it is made: the files point
// into it.
struct FilesOfCall {
    Delivery delivery;
    std::int64_t consumed = 0;
    std::int64_t written = 0;
    bool to_write_function = false;
    ConversionFiles files = {};

    FilesOfCall(const char* document_path, NameRule document_rule, const char* rtf_path, const brasko_options& options,
                brasko_write_fn write, void* userdata)
            : delivery{write, userdata}, to_write_function(rtf_path == nullptr) {
        files = {document_path,
                 document_rule,
                 rtf_path != nullptr ? std::string_view(rtf_path) : std::string_view(),
                 (options.flags & BRASKO_DOS_RTF_NAME) != 0 ? NameRule::dos : NameRule::exact,
                 (options.flags & BRASKO_PARTIAL_NEW_RTF) != 0 ? WithoutOldFile::write_in_place
                                                               : WithoutOldFile::write_beside,
                 ByteSink{deliver, &delivery}};
        files.document_consumed = &consumed;
        files.rtf_written = &written;
    }
    FilesOfCall(const FilesOfCall&) = delete;
    FilesOfCall& operator=(const FilesOfCall&) = delete;

    // The bytes read and written, into the caller's result.
    void tell(brasko_result* result) const {
        if (result == nullptr) return;
        result->document_bytes = consumed;
        result->rtf_bytes = to_write_function ? delivery.delivered : written;
    }
};

int convert_at(const char* document_path, const char* rtf_path, brasko_write_fn write, void* userdata,
               const brasko_options* given, brasko_result* result) {
    clear(result);
    if (document_path == nullptr) return finish(result, BRASKO_INVALID, "no document");
    if (rtf_path == nullptr && write == nullptr) return finish(result, BRASKO_INVALID, "no RTF file or write function");
    std::string refusal;
    const std::optional<brasko_options> options = checked_options(given, refusal);
    if (!options) return finish(result, BRASKO_INVALID, refusal);
    const NameRule document_rule = (options->flags & BRASKO_DOS_NAMES) != 0 ? NameRule::dos : NameRule::exact;
    FilesOfCall call(document_path, document_rule, rtf_path, *options, write, userdata);
    const int code =
        run_conversion(*options, userdata, -1, result, [&](CallerObserver& observer, Delivery*&, DocumentReader*&) {
            DocumentReader document;
            open_for_reading(document, document_path, document_rule);
            // The progress function is told the file's length, of the look opening made.
            observer.set_document_size(file_length(document));
            std::optional<Settings> defaults;
            const Settings& settings = settings_of(*options, defaults);
            // Pictures come from the document's own folder unless a source is given.
            ConversionOptions conversion = conversion_options(*options, userdata, folder_of(document_path));
            conversion.charset = charset_for(charset_choice(options->charset), {});
            if (options->charset == BRASKO_CHARSET_AUTO) {
                conversion.charset = choose_charset(CharsetChoice::automatic, document_path, document_rule);
            }
            ConversionState state;
            convert_open_document(state, settings, document, call.files, observer, conversion);
        });
    call.tell(result);
    return code;
}

// The caller's open document, closed however the call ends.
struct HandleHeld {
    int handle;
    explicit HandleHeld(int held) : handle(held) {}
    HandleHeld(const HandleHeld&) = delete;
    HandleHeld& operator=(const HandleHeld&) = delete;
    ~HandleHeld() {
        if (handle >= 0) ::close(handle);
    }
    int release() { return std::exchange(handle, -1); }
};

int convert_from(int document_handle, const char* document_path, const char* rtf_path, brasko_write_fn write,
                 void* userdata, const brasko_options* given, brasko_result* result) {
    HandleHeld handle{document_handle};
    clear(result);
    if (document_handle < 0 || document_path == nullptr) return finish(result, BRASKO_INVALID, "no document");
    if (rtf_path == nullptr && write == nullptr) return finish(result, BRASKO_INVALID, "no RTF file or write function");
    std::string refusal;
    const std::optional<brasko_options> options = checked_options(given, refusal);
    if (!options) return finish(result, BRASKO_INVALID, refusal);
    if (options->charset == BRASKO_CHARSET_AUTO) {
        return finish(result, BRASKO_INVALID, "the automatic character set needs the document by its name");
    }
    FilesOfCall call(document_path, NameRule::exact, rtf_path, *options, write, userdata);
    const int code =
        run_conversion(*options, userdata, -1, result, [&](CallerObserver& observer, Delivery*&, DocumentReader*&) {
            DocumentReader document;
            std::int64_t length = -1;
            // The handle's look at what it is tells the progress function the length too.
            if (!open_handle_if_plain(document, handle.release(), document_path, document_path, &length)) {
                stop_with_file_error("File not found", {document_path, "Not a plain file"});
            }
            observer.set_document_size(length);
            std::optional<Settings> defaults;
            const Settings& settings = settings_of(*options, defaults);
            ConversionOptions conversion = conversion_options(*options, userdata, folder_of(document_path));
            conversion.charset = charset_for(charset_choice(options->charset), {});
            ConversionState state;
            convert_open_document(state, settings, document, call.files, observer, conversion);
        });
    call.tell(result);
    return code;
}

}  // namespace

extern "C" {

const char* brasko_version(void) { return BRASKO_LIBRARY_VERSION; }

brasko_settings* brasko_settings_new(void) { return new (std::nothrow) brasko_settings{}; }

void brasko_settings_free(brasko_settings* settings) { delete settings; }

int brasko_settings_parse(brasko_settings* settings, const char* bytes, std::size_t size, brasko_result* result) {
    clear(result);
    if (settings == nullptr || (bytes == nullptr && size > 0)) return finish(result, BRASKO_INVALID, "no settings");
    const QuietWaysOut quiet;
    try {
        Settings read = settings->values;
        DocumentReader file;
        open_memory_for_reading(file, std::string_view(bytes == nullptr ? "" : bytes, size), settings_file_name);
        read_settings(read, file);
        close_file(file);
        settings->values = std::move(read);
    } catch (const ProgramExit& exit) {
        return finish(result, exit.status, exit.message, exit.address);
    } catch (const std::bad_alloc&) {
        const ProgramExit exit = report_out_of_memory();
        return finish(result, BRASKO_ERROR, exit.message, exit.address);
    }
    return finish(result, BRASKO_OK, "");
}

int brasko_settings_set(brasko_settings* settings, int setting, const char* text, std::size_t size) {
    std::string* field = settings != nullptr ? field_of(settings->values, setting) : nullptr;
    if (field == nullptr || (text == nullptr && size > 0)) return BRASKO_INVALID;
    try {
        field->assign(text == nullptr ? "" : text, size);
    } catch (const std::bad_alloc&) {
        return BRASKO_INVALID;
    }
    return BRASKO_OK;
}

const char* brasko_settings_get(const brasko_settings* settings, int setting, std::size_t* size) {
    const std::string* field =
        settings != nullptr ? field_of(const_cast<brasko_settings*>(settings)->values, setting) : nullptr;
    if (field == nullptr) return nullptr;
    if (size != nullptr) *size = field->size();
    return field->c_str();
}

int brasko_convert(const char* document, std::size_t size, brasko_write_fn write, void* userdata,
                   const brasko_options* options, brasko_result* result) {
    const Input input{
        std::string_view(document == nullptr && size == 0 ? "" : document, document == nullptr ? 0 : size),
        std::nullopt, static_cast<std::int64_t>(size)};
    if (document == nullptr && size > 0) {
        clear(result);
        return finish(result, BRASKO_INVALID, "no document");
    }
    try {
        return convert(input, write, userdata, options, result);
    } catch (...) {
        return finish(result, BRASKO_ERROR, "Internal error");
    }
}

int brasko_convert_file(const char* document_path, const char* rtf_path, brasko_write_fn write, void* userdata,
                        const brasko_options* options, brasko_result* result) {
    try {
        return convert_at(document_path, rtf_path, write, userdata, options, result);
    } catch (...) {
        return finish(result, BRASKO_ERROR, "Internal error");
    }
}

int brasko_convert_descriptor(int document_fd, const char* document_path, const char* rtf_path, brasko_write_fn write,
                              void* userdata, const brasko_options* options, brasko_result* result) {
    try {
        return convert_from(document_fd, document_path, rtf_path, write, userdata, options, result);
    } catch (...) {
        // The handle is closed already, on the way out of the call.
        return finish(result, BRASKO_ERROR, "Internal error");
    }
}

int brasko_convert_stream(brasko_read_fn read, long long document_size, brasko_write_fn write, void* userdata,
                          const brasko_options* options, brasko_result* result) {
    if (read == nullptr) {
        clear(result);
        return finish(result, BRASKO_INVALID, "no read function");
    }
    const Input input{{}, Source{read, userdata}, document_size < 0 ? -1 : document_size};
    try {
        return convert(input, write, userdata, options, result);
    } catch (...) {
        return finish(result, BRASKO_ERROR, "Internal error");
    }
}

}  // extern "C"
