// The C interface (include/brevane/brevane.h) in memory: buffer and streaming
// round trips, error codes and their texts, the options' setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brevane/brevane.h"
#include "brevane/brevane.hpp"
#include "test_support.h"

namespace brevane::test {
namespace {

using Options = std::unique_ptr<brevane_options, decltype(&brevane_options_free)>;

// Ties the handle to brevane_options_free, so the options are released even when an ASSERT leaves
// a test early. unique_ptr skips the deleter for a null pointer.
Options new_options() { return Options(brevane_options_new(), &brevane_options_free); }

// The file is read on the first call only; the static vector lives to the end of the run, so tests
// may keep the reference instead of copying.
const std::vector<uint8_t>& sample() {
    static const std::vector<uint8_t> bytes = read_file(data_file("sample.aac"));
    return bytes;
}

// A buffer the library allocated, freed with brevane_free.
struct Owned {
    void* data = nullptr;
    size_t size = 0;
    // Runs on failed calls too, where data is expected to be still null. An Owned has to stay
    // where it was made: a copy would free the same pointer a second time.
    ~Owned() { brevane_free(data); }
    // Copies the bytes out, so the result stays valid after the destructor has freed the buffer.
    std::vector<uint8_t> bytes() const {
        const auto* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + size);
    }
};

// Uses EXPECT because an ASSERT can't be used in a function that returns a value. A failed call is
// therefore reported and the test goes on, with an empty vector if the output fields were left as
// they were. Passing null options asks for the library's defaults.
std::vector<uint8_t> compress_buffer(const std::vector<uint8_t>& in, const brevane_options* options,
                                     brevane_report* report = nullptr) {
    Owned out;
    EXPECT_EQ(brevane_compress_buffer(in.data(), in.size(), &out.data, &out.size, options, report), 0);
    return out.bytes();
}

TEST(CApi, VersionsAreTheLibrarys) {
    EXPECT_STREQ(brevane_version(), library_version());
    EXPECT_EQ(brevane_oldest_format_version(), oldest_format_version());
    EXPECT_EQ(brevane_newest_format_version(), newest_format_version());
    EXPECT_EQ(brevane_default_format_version(), default_format_version());
    // With the next check this fixes the order oldest <= default <= newest, so the default is a
    // version inside the supported range.
    EXPECT_LE(brevane_oldest_format_version(), brevane_default_format_version());
    EXPECT_LE(brevane_default_format_version(), brevane_newest_format_version());
}

// Every generation and level a caller may ask for: the container is written
// in the format version of that generation (level 9: version 5 unless
// version 3 or 4 is asked for), checked,
// and rebuilds the very input.
TEST(CApi, BufferRoundTripForEveryGeneration) {
    const std::vector<uint8_t>& original = sample();
    struct Case {
        int generation;
        int format_version;
        int level = 0;
    };
    // Generation 0 names no particular generation: at level 0 it has to give
    // default_format_version(), at level 9 version 5. Where 3 or 4 is asked for, level 9 must
    // leave the version as asked, so Case{3, 3, 9} still expects 3.
    for (const Case c : {Case{0, default_format_version()}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4},
                         Case{5, 5}, Case{0, 5, 9}, Case{4, 4, 9}, Case{3, 3, 9}}) {
        SCOPED_TRACE("generation " + std::to_string(c.generation) + ", level " + std::to_string(c.level));
        // Fresh options on each pass, so a level or generation from one case can't carry over into
        // the next.
        Options options = new_options();
        ASSERT_EQ(brevane_options_set_generation(options.get(), c.generation), 0);
        ASSERT_EQ(brevane_options_set_level(options.get(), c.level), 0);
        ASSERT_EQ(brevane_options_set_name(options.get(), "dir/sample.aac"), 0);
        brevane_report report;
        const std::vector<uint8_t> container = compress_buffer(original, options.get(), &report);
        EXPECT_EQ(report.format_version, c.format_version);
        EXPECT_FALSE(report.stored);
        EXPECT_TRUE(report.verified);
        EXPECT_FALSE(report.lossy);
        // Only a lower bound, to show that the sample was taken apart into frames; the count
        // itself is compared later with the one reported when rebuilding.
        EXPECT_GT(report.frames, 100u);
        EXPECT_EQ(report.bytes_in, original.size());
        EXPECT_EQ(report.bytes_out, container.size());
        EXPECT_LT(container.size(), original.size());
        EXPECT_TRUE(brevane::is_container(container.data(), container.size()));

        // Rebuilding gets null options: the generation, level and name set above aren't handed
        // over again. The two reports must mirror each other, with the container's size as
        // bytes_out of the first and bytes_in of the second.
        Owned rebuilt;
        brevane_report back;
        ASSERT_EQ(brevane_decompress_buffer(container.data(), container.size(), &rebuilt.data, &rebuilt.size,
                                            nullptr, &back),
                  0);
        EXPECT_EQ(rebuilt.bytes(), original);
        EXPECT_TRUE(back.verified);
        EXPECT_EQ(back.format_version, c.format_version);
        EXPECT_EQ(back.frames, report.frames);
        EXPECT_EQ(back.bytes_in, container.size());
        EXPECT_EQ(back.bytes_out, original.size());

        // The test call has no output parameters, yet bytes_out still has to give the size the
        // rebuilt input would have.
        brevane_report tested;
        EXPECT_EQ(brevane_test_buffer(container.data(), container.size(), nullptr, &tested), 0);
        EXPECT_TRUE(tested.verified);
        EXPECT_EQ(tested.bytes_out, original.size());
    }
}

// The caller's reader and writer, over memory; the reader keeps count of
// where it was asked to read.
struct Reader {
    // Not owned: the vector must outlive the Reader and stay unchanged while a stream call reads
    // from it.
    const std::vector<uint8_t>* bytes;
    int reads = 0;
    bool rewound = false;  // a read before the end of an earlier one
    // Offset just past the last byte delivered by the latest read that returned data; a read at
    // the end of the input leaves it alone.
    uint64_t end = 0;
    bool fail = false;

    // Returns the number of bytes copied, 0 at or past the end and -1 for a failure. With 10 bytes
    // held, a read of 4 at offset 8 copies 2, sets end to 10 and returns 2; a following read at
    // offset 0 is below 10 and sets rewound.
    static long read(void* user, uint64_t offset, void* buf, size_t n) {
        auto* r = static_cast<Reader*>(user);
        if (r->fail) return -1;
        ++r->reads;
        // Has to come before end is updated, since it compares with where the earlier read
        // stopped.
        if (offset < r->end) r->rewound = true;
        // Must precede the subtraction below: the types are unsigned, so an offset past the size
        // would wrap to a huge count.
        if (offset >= r->bytes->size()) return 0;
        const size_t k = std::min<size_t>(n, r->bytes->size() - offset);
        std::memcpy(buf, r->bytes->data() + offset, k);
        r->end = offset + k;
        return long(k);
    }
};

struct Writer {
    std::vector<uint8_t> bytes;
    size_t fail_after = SIZE_MAX;  // bytes taken before it refuses

    // Takes a block whole or not at all, so bytes never grows past fail_after. With a limit of 100
    // and 90 bytes held, a block of 20 is refused and 90 remain.
    static int write(void* user, const void* data, size_t n) {
        auto* w = static_cast<Writer*>(user);
        if (w->bytes.size() + n > w->fail_after) return -1;
        const auto* p = static_cast<const uint8_t*>(data);
        w->bytes.insert(w->bytes.end(), p, p + n);
        return 0;
    }
};

struct Heard {
    std::vector<int> stages;
    bool done_beyond_total = false;
    int messages = 0;

    // Notes a stage only when it differs from the last one noted. Many calls in one stage leave
    // one entry, while going back to an earlier stage adds a new one, so the list shows the order
    // and not just the set.
    static void progress(void* user, int stage, uint64_t done, uint64_t total) {
        auto* h = static_cast<Heard*>(user);
        if (h->stages.empty() || h->stages.back() != stage) h->stages.push_back(stage);
        if (done > total) h->done_beyond_total = true;
    }
    static void message(void* user, int, const char* text) {
        ++static_cast<Heard*>(user)->messages;
        EXPECT_NE(text, nullptr);
    }
};

// Streaming gives the very container the buffer call gives (the container
// does not depend on how the bytes travel), and back the very input; the
// progress callback hears the stages in order.
TEST(CApi, StreamRoundTripThroughCallbacks) {
    const std::vector<uint8_t>& original = sample();
    Options options = new_options();
    Heard heard;
    // Both callbacks get &heard as their user pointer, so heard has to stay at this address for as
    // long as the options are used in calls.
    brevane_options_set_callbacks(options.get(), &Heard::message, &Heard::progress, &heard);
    ASSERT_EQ(brevane_options_set_threads(options.get(), 2), 0);

    Reader reader{&original};
    Writer writer;
    brevane_report report;
    ASSERT_EQ(brevane_compress_stream(original.size(), &Reader::read, &reader, &Writer::write, &writer,
                                      options.get(), &report),
              0);
    // The comparison container is made with null options, without the two threads and the
    // callbacks set here, so neither setting may change a byte.
    EXPECT_EQ(writer.bytes, compress_buffer(original, nullptr));
    EXPECT_EQ(report.bytes_out, writer.bytes.size());
    EXPECT_TRUE(report.verified);
    EXPECT_TRUE(reader.rewound);  // the input is read more than once
    // The first pass over the input, then the coding (the check runs beside
    // it).
    EXPECT_EQ(heard.stages, (std::vector<int>{BREVANE_READING, BREVANE_COMPRESSING}));
    EXPECT_FALSE(heard.done_beyond_total);

    // With a scratch stream the container is made there, then written out:
    // the same bytes.
    std::FILE* scratch = std::tmpfile();
    ASSERT_NE(scratch, nullptr);
    ASSERT_EQ(brevane_options_set_scratch(options.get(), scratch), 0);
    // A new Reader and Writer, because end and bytes keep their values from the first run and the
    // output would be appended to the old one.
    Reader again{&original};
    Writer through_scratch;
    ASSERT_EQ(brevane_compress_stream(original.size(), &Reader::read, &again, &Writer::write, &through_scratch,
                                      options.get(), nullptr),
              0);
    EXPECT_EQ(through_scratch.bytes, writer.bytes);
    // Shows that the container really went through the scratch file; equal output alone would also
    // pass if the setting had no effect.
    EXPECT_GE(std::ftell(scratch), long(writer.bytes.size()));
    // Detached before fclose, because the same options are used again below and would otherwise
    // still refer to a closed stream.
    ASSERT_EQ(brevane_options_set_scratch(options.get(), nullptr), 0);
    std::fclose(scratch);

    // Reset by assignment rather than with a new object, as the options still hold the address of
    // this one.
    heard = Heard{};
    Reader container{&writer.bytes};
    Writer rebuilt;
    brevane_report back;
    ASSERT_EQ(brevane_decompress_stream(writer.bytes.size(), &Reader::read, &container, &Writer::write, &rebuilt,
                                        options.get(), &back),
              0);
    EXPECT_EQ(rebuilt.bytes, original);
    EXPECT_TRUE(back.verified);
    EXPECT_EQ(back.bytes_out, original.size());
    EXPECT_EQ(heard.stages, (std::vector<int>{BREVANE_REBUILDING}));
    EXPECT_EQ(heard.messages, 0);
}

// Failures come back as codes with their texts, whichever way the bytes go.
TEST(CApi, ErrorsAreCodesWithTexts) {
    const std::vector<uint8_t>& original = sample();
    const std::vector<uint8_t> container = compress_buffer(original, nullptr);

    // Returns the code of a decompression with null options and, on a failure, also checks that no
    // buffer was handed out.
    auto decompress = [](const std::vector<uint8_t>& in) {
        Owned out;
        const int code = brevane_decompress_buffer(in.data(), in.size(), &out.data, &out.size, nullptr, nullptr);
        if (code != 0) {
            EXPECT_EQ(out.data, nullptr) << "no output on an error";
        }
        return code;
    };
    const std::string junk_text = "these bytes are no container";
    const std::vector<uint8_t> junk(junk_text.begin(), junk_text.end());
    std::vector<uint8_t> truncated(container.begin(), container.begin() + container.size() / 2);
    std::vector<uint8_t> damaged = container;
    // Flipping one bit with XOR is sure to change the byte, and the length stays right, so the
    // damage can't be noticed by size as in the truncated case.
    damaged[damaged.size() / 2] ^= 0x20;
    std::vector<uint8_t> newer = container;
    // One above the newest version, with the other bytes left intact, so the exact code can be
    // expected below; the three cases in the loop only have to fail.
    newer[4] = uint8_t(brevane_newest_format_version() + 1);  // the format version byte (docs/format.md)

    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
    };
    for (const Case& c : {Case{"junk", junk}, Case{"truncated", truncated}, Case{"damaged", damaged}}) {
        SCOPED_TRACE(c.what);
        const int code = decompress(c.bytes);
        EXPECT_NE(code, 0);
        EXPECT_STRNE(brevane_error_text(code), "");
        // The cast relies on the C codes having the same numbers as ErrorCode, so both interfaces
        // give the same text.
        EXPECT_STREQ(brevane_error_text(code), error_text(ErrorCode(code)));
        EXPECT_NE(brevane_test_buffer(c.bytes.data(), c.bytes.size(), nullptr, nullptr), 0);
    }
    EXPECT_EQ(decompress(newer), kErrContainerVersion);
    // Success and unknown codes give an empty text, not null: EXPECT_STREQ treats null and "" as
    // different.
    EXPECT_STREQ(brevane_error_text(0), "");
    EXPECT_STREQ(brevane_error_text(-1), "");
    EXPECT_STREQ(brevane_error_text(1000), "");

    // A reader or a writer that fails.
    Reader failing{&original};
    failing.fail = true;
    Writer sink;
    EXPECT_NE(brevane_compress_stream(original.size(), &Reader::read, &failing, &Writer::write, &sink, nullptr,
                                      nullptr),
              0);
    Reader reader{&container};
    Writer refusing;
    // Half the output fits, so the failure may come after some blocks were accepted. Since a block
    // is refused whole, the bytes kept can't exceed the limit, which is checked below.
    refusing.fail_after = original.size() / 2;
    EXPECT_EQ(brevane_decompress_stream(container.size(), &Reader::read, &reader, &Writer::write, &refusing,
                                        nullptr, nullptr),
              kErrWriteOutput);
    EXPECT_LE(refusing.bytes.size(), original.size() / 2);
    // No place for the output.
    EXPECT_NE(brevane_compress_buffer(original.data(), original.size(), nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(CApi, OptionSettersRejectBadValues) {
    Options options = new_options();
    ASSERT_NE(options, nullptr);
    brevane_options* o = options.get();
    EXPECT_EQ(brevane_options_set_generation(o, -1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_generation(o, brevane_newest_format_version() + 1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_level(o, -1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_level(o, 10), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_threads(o, 0), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_threads(o, -3), BREVANE_BAD_VALUE);
    // Together with the calls around it this pins the range at 1 to 1024: both ends are accepted,
    // 0 and 1025 are not.
    EXPECT_EQ(brevane_options_set_threads(o, 1025), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_threads(o, 1), 0);
    EXPECT_EQ(brevane_options_set_threads(o, 1024), 0);
    EXPECT_EQ(brevane_options_set_verify(o, 0), 0);
    // A null name is a valid value, unlike null options, which the same setter refuses below.
    EXPECT_EQ(brevane_options_set_name(o, nullptr), 0);
    // No options at all.
    EXPECT_EQ(brevane_options_set_generation(nullptr, 1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_level(nullptr, 9), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_threads(nullptr, 1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_verify(nullptr, 1), BREVANE_BAD_VALUE);
    EXPECT_EQ(brevane_options_set_name(nullptr, "x"), BREVANE_BAD_VALUE);
    brevane_options_set_callbacks(nullptr, nullptr, nullptr, nullptr);  // ignored
    brevane_options_free(nullptr);

    // Without the check, the report says the container was not verified.
    brevane_report report;
    // The options now hold the accepted values, 1024 threads and no check. compress_buffer itself
    // expects success, so the refused values above must not have spoiled them.
    compress_buffer(sample(), o, &report);
    EXPECT_FALSE(report.verified);
}

}  // namespace
}  // namespace brevane::test
