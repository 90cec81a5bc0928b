/* libbrasko used from C, as its header is: the examples converted from a
 * buffer and from a stream give their expected RTF, a failure is a result,
 * settings parse. Usage: c_interface_test EXAMPLES_FOLDER */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brasko/brasko.h"

/* Runs the library from plain C and counts failed checks, so one run can report several failures
   and main turns the count into the exit status. For an example, main reads the document and its
   expected RTF whole into memory, converts once from that buffer and once from the reopened file,
   and compares both outputs with the expected bytes. The same append gathers the output both ways,
   reached through append_to_stream when the userdata also carries the open FILE. A bytes value
   must start as {NULL, 0}, since append reallocates it, and main frees it. */
static int failures = 0;

/* A failed check does not leave main, so code that depends on its condition must test it again, as
   is done with stream.file. */
#define CHECK(condition, what)                                       \
    do {                                                             \
        if (!(condition)) {                                          \
            fprintf(stderr, "FAIL: %s (line %d)\n", what, __LINE__); \
            ++failures;                                              \
        }                                                            \
    } while (0)

struct bytes {
    char* data;
    size_t size;
};

/* Holding 5 bytes and given 3, it asks for 9 and ends with size 8; the spare byte keeps the
   request above zero for an empty first piece. When realloc fails, the old block still belongs to
   the caller and 1 reports the failure. */
static int append(void* userdata, const char* data, size_t size) {
    struct bytes* into = (struct bytes*)userdata;
    char* grown = (char*)realloc(into->data, into->size + size + 1);
    if (grown == NULL) return 1;
    memcpy(grown + into->size, data, size);
    into->data = grown;
    into->size += size;
    return 0;
}

static struct bytes read_whole(const char* path) {
    struct bytes whole = {NULL, 0};
    char piece[4096];
    size_t got;
    FILE* file = fopen(path, "rb");
    /* A file that cannot be opened looks like an empty one, which main catches by checking both
       sizes. */
    if (file == NULL) return whole;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) append(&whole, piece, got);
    fclose(file);
    return whole;
}

struct stream {
    FILE* file;
    struct bytes rtf;
};

static long long read_stream(void* userdata, char* buffer, size_t size) {
    struct stream* stream = (struct stream*)userdata;
    size_t got = fread(buffer, 1, size, stream->file);
    /* A short count from fread can mean the end or an error, so ferror decides between them. */
    return ferror(stream->file) ? -1 : (long long)got;
}

static int append_to_stream(void* userdata, const char* data, size_t size) {
    return append(&((struct stream*)userdata)->rtf, data, size);
}

static int same(struct bytes a, struct bytes b) {
    /* Two empty values are equal without memcmp, which must not be given their NULL pointers. */
    return a.size == b.size && (a.size == 0 || memcmp(a.data, b.data, a.size) == 0);
}

int main(int argc, char** argv) {
    static const char* const names[] = {"EXTENDED", "LAYOUT", "LETTER", "RULERS"};
    char path[4096];
    size_t i;
    brasko_result result;
    brasko_settings* settings;
    struct bytes empty_rtf = {NULL, 0};
    static const char settings_file[] =
        "\"BRASKO - Status File\"\r\n\"{\\f0\\fmodern Courier New;}\"\r\n"
        "\"\\f0 \\fs24 \",\"\\f0 \\fs20 \",\"\\f0 \\fs15 \",\"\\f0 \\fs48 \"\r\n\"1.2\"\r\n"
        "\"-1\",\"-1\",\"-1\",\"-1\"\r\n\"NO\"\r\n";
    if (argc != 2) {
        fprintf(stderr, "usage: %s EXAMPLES_FOLDER\n", argv[0]);
        return 2;
    }
    snprintf(path, sizeof path, "%d.%d", BRASKO_VERSION_MAJOR, BRASKO_VERSION_MINOR);
    CHECK(strcmp(brasko_version(), path) == 0, "the version is the header's");
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        struct bytes document, expected, rtf = {NULL, 0};
        struct stream stream;
        snprintf(path, sizeof path, "%s/%s.DOC", argv[1], names[i]);
        document = read_whole(path);
        snprintf(path, sizeof path, "%s/expected/%s.RTF", argv[1], names[i]);
        expected = read_whole(path);
        CHECK(document.size > 0 && expected.size > 0, "the example and its RTF are there");
        CHECK(brasko_convert(document.data, document.size, append, &rtf, NULL, &result) == BRASKO_OK,
              "a buffer converts");
        CHECK(same(rtf, expected), "a buffer gives the expected RTF");
        CHECK(result.rtf_bytes == (long long)expected.size, "the result counts the RTF bytes");
        /* By now path holds the name of the expected RTF, so the document's name is built again. */
        snprintf(path, sizeof path, "%s/%s.DOC", argv[1], names[i]);
        stream.file = fopen(path, "rb");
        /* Set before the open is checked, because rtf.data is freed below even when the file did
           not open. */
        stream.rtf.data = NULL;
        stream.rtf.size = 0;
        CHECK(stream.file != NULL, "the example opens");
        if (stream.file != NULL) {
            CHECK(brasko_convert_stream(read_stream, (long long)document.size, append_to_stream, &stream, NULL,
                                        &result) == BRASKO_OK,
                  "a stream converts");
            CHECK(same(stream.rtf, expected), "a stream gives the expected RTF");
            fclose(stream.file);
        }
        free(document.data);
        free(expected.data);
        free(rtf.data);
        free(stream.rtf.data);
    }
    CHECK(brasko_convert("", 0, append, &empty_rtf, NULL, &result) == BRASKO_ERROR, "an empty document fails");
    CHECK(result.code == BRASKO_ERROR && strcmp(result.message, "Input past end of file") == 0,
          "the failure has the report's message");
    free(empty_rtf.data);
    settings = brasko_settings_new();
    CHECK(settings != NULL, "settings are made");
    /* The size leaves out the literal's terminating NUL, which is no part of the file. */
    CHECK(brasko_settings_parse(settings, settings_file, sizeof settings_file - 1, &result) == BRASKO_OK,
          "a settings file parses");
    CHECK(strcmp(brasko_settings_get(settings, BRASKO_LEFT_MARGIN, NULL), "1.2") == 0, "its value is read");
    brasko_settings_free(settings);
    if (failures == 0) printf("libbrasko from C: ok\n");
    /* Wrong usage ends with 2, so 1 means that a check failed. */
    return failures == 0 ? 0 : 1;
}
