/* Brevane's C interface: AAC files made smaller without touching the audio,
 * and given back byte for byte.
 *
 * Buffer to buffer, or streaming through the caller's read and write
 * functions. Every call returns 0 on success or an error code
 * (brevane_error_text names it); nothing is printed and the process is
 * never ended. Options are an opaque handle; calls with their own handles
 * may run at once on several threads. */
#ifndef BREVANE_BREVANE_H
#define BREVANE_BREVANE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef BREVANE_C_API
#define BREVANE_C_API __attribute__((visibility("default")))
#endif

/* The library's version, "MAJOR.MINOR.PATCH", and the container format
 * versions it reads (oldest to newest) and writes by default. */
BREVANE_C_API const char* brevane_version(void);
BREVANE_C_API int brevane_oldest_format_version(void);
BREVANE_C_API int brevane_newest_format_version(void);
BREVANE_C_API int brevane_default_format_version(void);

/* The fixed text of an error code ("" for 0). */
BREVANE_C_API const char* brevane_error_text(int code);

/* Message levels and stages (as in the C++ interface). */
enum { BREVANE_WARNING = 0, BREVANE_NOTE = 1 };
enum { BREVANE_COMPRESSING = 0, BREVANE_CHECKING = 1, BREVANE_REBUILDING = 2, BREVANE_TESTING = 3, BREVANE_READING = 4 };

typedef void (*brevane_message_fn)(void* user, int level, const char* text);
typedef void (*brevane_progress_fn)(void* user, int stage, uint64_t done, uint64_t total);

/* Options of a call; the defaults make the smallest checked container. */
typedef struct brevane_options brevane_options;
BREVANE_C_API brevane_options* brevane_options_new(void);
BREVANE_C_API void brevane_options_free(brevane_options* options);
/* The model generation (0: the default); threads (at least 1); the check of
 * a compression (1 on, 0 off); the name recorded in the container. Each
 * returns 0, or BREVANE_BAD_VALUE. */
enum { BREVANE_BAD_VALUE = 255 };
BREVANE_C_API int brevane_options_set_generation(brevane_options* options, int generation);
/* The level: 0 the default, 1 to 4 the default models, 5 to 8 the strong
 * scalefactor models (format version 4), 9 the strong models (format
 * version 5, for archives). Returns 0, or BREVANE_BAD_VALUE. */
BREVANE_C_API int brevane_options_set_level(brevane_options* options, int level);
BREVANE_C_API int brevane_options_set_threads(brevane_options* options, int threads);
BREVANE_C_API int brevane_options_set_verify(brevane_options* options, int verify);
BREVANE_C_API int brevane_options_set_name(brevane_options* options, const char* name);
/* A stream compression may write, read back and rewind (an empty temporary,
 * such as tmpfile()'s; NULL: none): a container that goes out through a
 * write function is made there, not in memory, so memory stays bounded at
 * any input size. The caller closes it. Returns 0, or BREVANE_BAD_VALUE. */
BREVANE_C_API int brevane_options_set_scratch(brevane_options* options, FILE* scratch);
BREVANE_C_API void brevane_options_set_callbacks(brevane_options* options, brevane_message_fn message,
                                                 brevane_progress_fn progress, void* user);

/* What a call decided and measured. */
typedef struct brevane_report {
    int format_version;     /* of the container written or read */
    int stored;             /* the input is held whole by the general-purpose compressor */
    int verified;           /* checked against the original (compression: by rebuilding it) */
    int lossy;
    uint64_t frames;        /* frames coded or rebuilt */
    uint64_t patched_frames;
    uint64_t side_bytes;
    uint64_t bytes_in;
    uint64_t bytes_out;
} brevane_report;

/* Buffer to buffer: *out is allocated by the library (free it with
 * brevane_free), also when the output is empty. options and report may be
 * NULL. */
BREVANE_C_API int brevane_compress_buffer(const void* in, size_t in_size, void** out, size_t* out_size,
                                          const brevane_options* options, brevane_report* report);
BREVANE_C_API int brevane_decompress_buffer(const void* in, size_t in_size, void** out, size_t* out_size,
                                            const brevane_options* options, brevane_report* report);
/* Rebuilds and checks, writing nothing. */
BREVANE_C_API int brevane_test_buffer(const void* in, size_t in_size, const brevane_options* options,
                                      brevane_report* report);
BREVANE_C_API void brevane_free(void* p);

/* Streaming: the input is read through read (n bytes at offset into buf;
 * returns the count, 0 at its end, -1 on an error; the input is read more
 * than once and at any offset), the output goes through write (returns 0
 * when it took the n bytes). */
typedef long (*brevane_read_fn)(void* user, uint64_t offset, void* buf, size_t n);
typedef int (*brevane_write_fn)(void* user, const void* data, size_t n);
BREVANE_C_API int brevane_compress_stream(uint64_t in_size, brevane_read_fn read, void* read_user,
                                          brevane_write_fn write, void* write_user,
                                          const brevane_options* options, brevane_report* report);
BREVANE_C_API int brevane_decompress_stream(uint64_t in_size, brevane_read_fn read, void* read_user,
                                            brevane_write_fn write, void* write_user,
                                            const brevane_options* options, brevane_report* report);

#ifdef __cplusplus
}
#endif

#endif
