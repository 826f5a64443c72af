/* Compresses an AAC file to memory with Brevane's C interface, rebuilds it,
 * and checks that the very bytes came back; then shows the error a
 * decompression of bytes that are no container gives.
 *   roundtrip_c FILE.aac */
#include <brevane/brevane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* read_file(const char* name, size_t* size) {
    FILE* f = fopen(name, "rb");
    unsigned char* data = NULL;
    long n;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)n);
        if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
            free(data);
            data = NULL;
        }
        *size = (size_t)n;
    }
    fclose(f);
    return data;
}

int main(int argc, char** argv) {
    size_t size = 0, container_size = 0, rebuilt_size = 0, none_size = 0;
    void* container = NULL;
    void* rebuilt = NULL;
    void* none = NULL;
    brevane_report report, back;
    brevane_options* options;
    unsigned char* original;
    static const char junk[] = "these bytes are no container";
    int code, ok;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.aac\n", argv[0]);
        return 2;
    }
    original = read_file(argv[1], &size);
    if (!original) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }

    options = brevane_options_new();
    if (!options || brevane_options_set_name(options, argv[1]) != 0) return 1;
    code = brevane_compress_buffer(original, size, &container, &container_size, options, &report);
    if (code != 0) {
        fprintf(stderr, "compress: %s\n", brevane_error_text(code));
        return 1;
    }
    code = brevane_decompress_buffer(container, container_size, &rebuilt, &rebuilt_size, NULL, &back);
    if (code != 0) {
        fprintf(stderr, "decompress: %s\n", brevane_error_text(code));
        return 1;
    }
    printf("brevane %s: %zu -> %zu -> %zu bytes, %llu frames, format version %d, %s\n", brevane_version(), size,
           container_size, rebuilt_size, (unsigned long long)report.frames, report.format_version,
           report.stored ? "stored" : "coded");
    ok = rebuilt_size == size && memcmp(rebuilt, original, size) == 0 && report.verified && back.verified;
    brevane_free(container);
    brevane_free(rebuilt);
    brevane_options_free(options);
    free(original);
    if (!ok) {
        fprintf(stderr, "the rebuilt bytes differ from the original\n");
        return 1;
    }

    /* Bytes that are no container: an error code, no output. */
    code = brevane_decompress_buffer(junk, sizeof junk, &none, &none_size, NULL, NULL);
    if (code == 0) {
        fprintf(stderr, "decompressing junk did not fail\n");
        brevane_free(none);
        return 1;
    }
    printf("junk: error %d: %s\n", code, brevane_error_text(code));
    printf("round trip ok\n");
    return 0;
}
