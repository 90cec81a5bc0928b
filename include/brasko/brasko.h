/* libbrasko: First Word documents converted into RTF inside another program.
 *
 * One call converts one document: its bytes come from a buffer or from a
 * read function, the RTF goes to a write function as it is made, and the
 * call returns a result code with the message the program's error report
 * would show. The library shows nothing, reads no keyboard, installs no
 * signal handler, never ends the process and keeps no state between calls:
 * conversions may run on several threads at once. Every function given is
 * called on the thread that made the call, and none may be left by a throw
 * or a longjmp. Threads the library starts for a large document are ended
 * before the call returns.
 *
 * A program built against a later header than the library it runs with
 * learns of it: an option or flag that this library does not know makes the
 * call return BRASKO_INVALID.
 */
#ifndef BRASKO_BRASKO_H
#define BRASKO_BRASKO_H

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRASKO_VERSION_MAJOR 1
#define BRASKO_VERSION_MINOR 0

/* The library's version, "MAJOR.MINOR" (static text). */
const char* brasko_version(void);

/* ---- results ---- */

/* The result codes: the program's exit statuses for the same endings. */
#define BRASKO_OK 0          /* converted whole */
#define BRASKO_ERROR 1       /* ended by a failure; message says which ("Input past end of file", "Disk full"...) */
#define BRASKO_STOPPED 2     /* the progress function asked to stop; message is "STOP" */
#define BRASKO_INVALID 3     /* refused before anything was read or written; message says why */
#define BRASKO_INTERRUPTED 4 /* the interrupted function asked to end; message is "" */

typedef struct brasko_result {
    int code;                 /* as the call returned */
    char message[80];         /* the error report's message, "STOP", why a call was refused, or "" */
    char address[12];         /* for BRASKO_ERROR and BRASKO_STOPPED: the address the report gives ("XXXX:XXXX") */
    long long document_bytes; /* document bytes consumed */
    long long rtf_bytes;      /* RTF bytes handed to the write function; after a failure or a stop, those before it */
    /* For BRASKO_ERROR about one file: the file as the program's line for
     * standard error names it ("brasko: FILE: REASON"), the name given or the
     * path it led to (cut at 4095 bytes), and the system's words for the
     * cause ("Is a directory"); "" for none. A buffer or a read function is
     * named DOCUMENT.DOC, the write function DOCUMENT.RTF (for
     * brasko_convert_file: "standard output"). */
    char file[4096];
    char reason[128];
} brasko_result;

/* ---- settings: the conversion defaults of BRASKO.inf ---- */

typedef enum brasko_setting {
    BRASKO_FONT_TABLE,     /* the body of the RTF font table */
    BRASKO_PICA_FONT,      /* font words at 10 characters an inch */
    BRASKO_ELITE_FONT,     /* at 12 */
    BRASKO_CONDENSED_FONT, /* at 17 */
    BRASKO_EXPANDED_FONT,  /* at 5 */
    BRASKO_LEFT_MARGIN,    /* inches */
    BRASKO_TOP_MARGIN,     /* inches; negative: the document's own */
    BRASKO_BOTTOM_MARGIN,
    BRASKO_HEADER_MARGIN,
    BRASKO_FOOTER_MARGIN,
    BRASKO_FORCE_PLAIN /* "YES": every style reset also writes "\plain " */
} brasko_setting;

typedef struct brasko_settings brasko_settings;

/* New settings with the built-in defaults; NULL when memory is short. */
brasko_settings* brasko_settings_new(void);
void brasko_settings_free(brasko_settings* settings);

/* Replaces every value with those of a BRASKO.inf file's bytes, read as
 * the program reads the file. BRASKO_OK, or BRASKO_ERROR with the report's
 * message ("Input past end of file") and the settings left as they were. */
int brasko_settings_parse(brasko_settings* settings, const char* bytes, size_t size, brasko_result* result);

/* One value (`setting` a brasko_setting), as text (numbers too; nothing checks them). BRASKO_OK, or
 * BRASKO_INVALID for an unknown setting or when memory is short. */
int brasko_settings_set(brasko_settings* settings, int setting, const char* text, size_t size);

/* One value and its size; good until the settings are next changed or
 * freed. NULL for an unknown setting. */
const char* brasko_settings_get(const brasko_settings* settings, int setting, size_t* size);

/* ---- options ---- */

/* The flags word. */
#define BRASKO_KEEP_LAYOUT 0x0001u /* lines and paragraphs as First Word laid them out */
#define BRASKO_PICTURES 0x0002u    /* picture lines write their GEM pictures (or "[picture NAME]") */
#define BRASKO_AS_SHOWN                                                                                  \
    0x0004u                       /* on top of BRASKO_KEEP_LAYOUT (which it sets): justified where First \
                                     Word justified, lines at their columns, its pages, pictures' room */
#define BRASKO_LIGHT_GREY 0x0008u /* light text (style 0x02) grey, not struck through */
/* brasko_convert_stream: the document's lines end in LF alone, not in CR
 * (a buffer's and a file's line ends are found in their bytes). */
#define BRASKO_LF_LINE_ENDS 0x0010u
/* brasko_convert_file: the names are DOS names, as the program takes them
 * ("\" or "/" between folders, a drive letter dropped, found whatever their
 * case): the document's, and with BRASKO_DOS_RTF_NAME the RTF file's. The
 * case rule lists a folder once a process and keeps the listing (the files
 * the library creates added): a file another program creates meanwhile is
 * found under the spelling it was created with. */
#define BRASKO_DOS_NAMES 0x0020u
#define BRASKO_DOS_RTF_NAME 0x0040u
/* brasko_convert_file, where no RTF file stands yet: it is made under its own
 * name as it is written, and a failure or stop leaves what was written (as
 * the program does). Without, it is written beside and renamed once complete,
 * as an old one always is replaced: whole or not at all. */
#define BRASKO_PARTIAL_NEW_RTF 0x0080u
/* The program's --as-shown: the page and all its parts (with BRASKO_CHARSET_AUTO). */
#define BRASKO_AS_SHOWN_PAGE (BRASKO_AS_SHOWN | BRASKO_KEEP_LAYOUT | BRASKO_PICTURES | BRASKO_LIGHT_GREY)

/* How the bytes 0x80-0xFF are written. */
typedef enum brasko_charset {
    BRASKO_CHARSET_RAW,   /* unchanged */
    BRASKO_CHARSET_ATARI, /* as the Atari ST's letters */
    BRASKO_CHARSET_PC,    /* as code page 437's letters */
    BRASKO_CHARSET_AUTO   /* pc for a document that draws with code page 437's box bytes, atari otherwise;
                             needs the document as a buffer or a file */
} brasko_charset;

/* Where a conversion stands, for the progress function. */
typedef struct brasko_progress {
    long long document_consumed; /* document bytes read */
    long long document_size;     /* as given to the call; a file's length */
    long long rtf_written;       /* RTF bytes made */
    const char* figure;          /* the figure the program shows, " 42% Completed" */
} brasko_progress;

/* Called as the figure changes (about a hundred times a document, never for
 * one under 128 bytes or of unknown size); not 0 stops the conversion. */
typedef int (*brasko_progress_fn)(void* userdata, const brasko_progress* progress);

/* What a may_stop function answers. */
#define BRASKO_GO_ON 0     /* nothing to stop for */
#define BRASKO_STOP 1      /* stop: the conversion ends with BRASKO_STOPPED */
#define BRASKO_ASK_AGAIN 2 /* go on, and ask again at the next place, however soon */

/* Asked where the program looks at its keyboard for the space bar: at tab
 * fills (no sooner than a millisecond after the last ask, the clock read no
 * more than once in 4 KB of the document) and during the work on a picture
 * (each picture, every half million of its pixels), so that a stop comes
 * within about a millisecond of work. Every byte of RTF made so far has been
 * handed to the write function or the file when it is asked. Returns a
 * BRASKO_GO_ON, BRASKO_STOP or BRASKO_ASK_AGAIN. */
typedef int (*brasko_may_stop_fn)(void* userdata);

/* Asked after every line and while a read or write waits: not 0 ends the
 * conversion at once with BRASKO_INTERRUPTED (a signal's way out: the RTF as
 * far as it was written, an old RTF file left as it was). */
typedef int (*brasko_interrupted_fn)(void* userdata);

/* Something about the document the user should know ("lines end in LF
 * alone...", the pictures' limit met); the conversion goes on. The text is
 * good for the call only. */
typedef void (*brasko_warning_fn)(void* userdata, const char* message);

/* Supplies the file a picture line names (`name`, its `name_size` bytes as
 * the line gives them, e.g. "A:\PICS\CAT.IMG"): sets `*bytes` and `*size`
 * and returns 0, or returns not 0 when there is none (the placeholder is
 * written). The bytes must stay until the function is next called or the
 * conversion returns. */
typedef int (*brasko_picture_fn)(void* userdata, const char* name, size_t name_size, const char** bytes, size_t* size);

typedef struct brasko_options {
    size_t struct_size;              /* sizeof(brasko_options), as brasko_options_init sets it */
    unsigned flags;                  /* BRASKO_KEEP_LAYOUT, BRASKO_PICTURES, BRASKO_AS_SHOWN, BRASKO_LIGHT_GREY,
                                        BRASKO_LF_LINE_ENDS, BRASKO_DOS_NAMES, BRASKO_DOS_RTF_NAME,
                                        BRASKO_PARTIAL_NEW_RTF */
    int charset;                     /* a brasko_charset */
    const brasko_settings* settings; /* NULL: the built-in defaults */
    /* With BRASKO_PICTURES, where picture files come from: the function when
     * given, else the folder (a path; the names are found whatever their
     * case), else none. */
    brasko_picture_fn picture;
    const char* picture_folder;
    brasko_progress_fn progress; /* NULL: none */
    /* An earlier header's options end before these: they are then unset. */
    brasko_may_stop_fn may_stop;       /* NULL: never asked */
    brasko_interrupted_fn interrupted; /* NULL: never asked */
    brasko_warning_fn warning;         /* NULL: the warnings are dropped */
} brasko_options;

/* Fills the options with the program's defaults (no flag, raw, the
 * built-in settings, no picture source, no progress, no other function).
 * Inline, so that struct_size is the size this header gives: a later
 * library takes the options of an earlier header. */
static inline void brasko_options_init(brasko_options* options) {
    memset(options, 0, sizeof *options);
    options->struct_size = sizeof *options;
}

/* ---- conversion ---- */

/* Takes all `size` bytes; returns 0, or not 0 when they could not be taken:
 * minus an errno value for the failure a disk's would give (-ENOSPC: "Disk
 * full", with the system's words as reason), -1 or above 0 for BRASKO_ERROR
 * "Device I/O error". */
typedef int (*brasko_write_fn)(void* userdata, const char* bytes, size_t size);

/* Puts up to `size` of the document's next bytes into `buffer`; returns how
 * many (fewer is fine), 0 at the end, or -1 when they cannot be had
 * ("Device I/O error"). */
typedef long long (*brasko_read_fn)(void* userdata, char* buffer, size_t size);

/* Converts the document of `size` bytes. `userdata` is given to every
 * function; `options` and `result` may be NULL. Returns the result code. */
int brasko_convert(const char* document, size_t size, brasko_write_fn write, void* userdata,
                   const brasko_options* options, brasko_result* result);

/* The same for a document read through `read`, in constant memory;
 * `document_size` is its length when known (for the progress figure), -1
 * otherwise. Its lines end in CR, as First Word ends them, or in LF alone
 * with BRASKO_LF_LINE_ENDS (the program and brasko_convert find that in the
 * bytes: a document with no CR but an LF). */
int brasko_convert_stream(brasko_read_fn read, long long document_size, brasko_write_fn write, void* userdata,
                          const brasko_options* options, brasko_result* result);

/* Converts the document file at `document_path` as the program does: read
 * from the disk (the line ends found in it, the automatic character set
 * too), and the RTF written into the file `rtf_path`, or when that is NULL
 * to `write`. An RTF file is written by a thread of its own for a large
 * document (where the library has threads), the block path's bytes written
 * where they lie, and an old one replaced whole or not at all (see
 * BRASKO_PARTIAL_NEW_RTF). Refused with BRASKO_ERROR as the program refuses:
 * "File not found", "Bad file name", "File already open" (the RTF file is
 * the document), "Path/File access error" (a folder or device)... With
 * BRASKO_PICTURES and no picture source given, the pictures come from the
 * document's folder. */
int brasko_convert_file(const char* document_path, const char* rtf_path, brasko_write_fn write, void* userdata,
                        const brasko_options* options, brasko_result* result);

/* brasko_convert_file for a document file the caller has opened already
 * for reading (at its start, nothing read), so that it need not be found
 * and opened again: `document_fd` is that descriptor, which the call takes
 * and closes, whatever it returns. `document_path` is the path it was opened
 * by, as this system spells it (BRASKO_DOS_NAMES is not applied to it):
 * the result names the document by it, an RTF file of the same file is
 * "File already open", and pictures come from its folder as for
 * brasko_convert_file. A descriptor of anything but a plain file is "File
 * not found". The automatic character set is refused (BRASKO_INVALID): it
 * reads the document twice, by its name (brasko_convert_file). */
int brasko_convert_descriptor(int document_fd, const char* document_path, const char* rtf_path, brasko_write_fn write,
                              void* userdata, const brasko_options* options, brasko_result* result);

#ifdef __cplusplus
}
#endif

#endif
