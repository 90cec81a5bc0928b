/* Converts a First Word document into RTF with libbrasko: the document from
 * the file named, or from standard input, the RTF to standard output.
 *
 *   cc convert_with_libbrasko.c $(pkg-config --cflags --libs brasko)
 *   ./a.out LETTER.DOC > LETTER.RTF
 */
#include <stdio.h>

#include <brasko/brasko.h>

/* The document, read as the conversion asks for it. */
static long long read_document(void* userdata, char* buffer, size_t size) {
    FILE* document = (FILE*)userdata;
    size_t got = fread(buffer, 1, size, document);
    return ferror(document) ? -1 : (long long)got;
}

/* The RTF, written as it is made. */
static int write_rtf(void* userdata, const char* bytes, size_t size) {
    (void)userdata;
    return fwrite(bytes, 1, size, stdout) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    FILE* document = argc > 1 ? fopen(argv[1], "rb") : stdin;
    brasko_result result;
    if (document == NULL) {
        perror(argv[1]);
        return 1;
    }
    brasko_convert_stream(read_document, -1, write_rtf, document, NULL, &result);
    if (result.code != BRASKO_OK) fprintf(stderr, "%s: %s\n", argc > 1 ? argv[1] : "-", result.message);
    if (fflush(stdout) != 0) {
        perror("standard output");
        return BRASKO_ERROR;
    }
    return result.code; /* 0 converted, 1 failed, 2 stopped: the program's statuses */
}
