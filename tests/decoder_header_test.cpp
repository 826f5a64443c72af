/*
 * Builds small ADTS and ADIF headers bit by bit and checks what the decoder reads from them, what
 * it puts in the ADTS value list, and how it starts, finds and ends frames. Frames come from
 * make_frame, and full_list gives the list a frame should produce, so both work from the same
 * Fields. The usual order is make_ctx, decoder_open, decoder_init (wrapped by init_on), then
 * decode_frame with a pointer moved on by the bytes consumed. decode_frame leaves the ADTS
 * stream's count at 0, so tests read the values back from its history instead. The last tests
 * cover error texts and real fixture files, whose headers are picked apart straight from the
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "stage/run_context.h"
#include "parse/adif_header.h"
#include "parse/adts_header.h"
#include "parse/decoder.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

namespace {

// Packs values most significant bit first, with no alignment between fields. A zero byte is added
// whenever bits reaches a multiple of 8, so an unfinished last byte is padded with zeros.
// put(0xFFF, 12) gives 0xFF 0xF0, and the next field starts at the low half of the second byte.
// Bits of value above n are dropped.
struct BitPacker {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    void put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// The defaults describe a mono 44100 Hz frame without CRC. A value wider than its header field
// would be cut by put but not by full_list, so keep each within its width. crc is a fixed pattern,
// not computed over the frame, and is written only when protection_absent is 0.
struct Fields {
    uint32_t id = 0, layer = 0, protection_absent = 1, profile = 1, sf_index = 4, private_bit = 0, channels = 1;
    uint32_t original_copy = 0, home = 0, copyright_bit = 0, copyright_start = 0, fullness = 0x7FF, raw_blocks = 0;
    uint32_t crc = 0xBEEF;
};

// One ADTS frame: header (and CRC), then a minimal single channel element
// (global_gain 100, long window, max_sfb 0, no tools) and the end element.
std::vector<uint8_t> make_frame(const Fields& f) {
    // The block is packed before the header because the header's length field needs its size. Its
    // fields add up to 32 bits, so it takes exactly 4 bytes with no padding.
    BitPacker body;
    body.put(0, 3);    // ID_SCE
    body.put(0, 4);    // element_instance_tag
    body.put(100, 8);  // global_gain
    body.put(0, 1);    // ics_reserved_bit
    body.put(0, 2);    // window_sequence
    body.put(0, 1);    // window_shape
    body.put(0, 6);    // max_sfb
    body.put(0, 1);    // predictor_data_present
    body.put(0, 3);    // pulse, tns, gain control absent
    body.put(7, 3);    // ID_END
    // The length counts header, CRC and block: 7 + 4 = 11 bytes without a CRC, 9 + 4 = 13 with
    // one.
    const uint32_t len = (f.protection_absent ? 7 : 9) + uint32_t(body.bytes.size());
    BitPacker p;
    p.put(0xFFF, 12);
    p.put(f.id, 1);
    p.put(f.layer, 2);
    p.put(f.protection_absent, 1);
    p.put(f.profile, 2);
    p.put(f.sf_index, 4);
    p.put(f.private_bit, 1);
    p.put(f.channels, 3);
    p.put(f.original_copy, 1);
    p.put(f.home, 1);
    p.put(f.copyright_bit, 1);
    p.put(f.copyright_start, 1);
    p.put(len, 13);
    p.put(f.fullness, 11);
    p.put(f.raw_blocks, 2);
    if (!f.protection_absent) p.put(f.crc, 16);
    // Joining whole bytes works because the header fields add up to 56 bits, or 72 with the CRC,
    // so the block starts on a byte boundary.
    p.bytes.insert(p.bytes.end(), body.bytes.begin(), body.bytes.end());
    return p.bytes;
}

// The list expected without static mode: a leading 65535, then 14 header values in bitstream
// order, then the CRC if there is one, which makes 15 or 16. len is passed in because Fields does
// not hold it.
std::vector<int32_t> full_list(const Fields& f, uint32_t len) {
    std::vector<int32_t> v = {65535,
                              int32_t(f.id),
                              int32_t(f.layer),
                              int32_t(f.protection_absent),
                              int32_t(f.profile),
                              int32_t(f.sf_index),
                              int32_t(f.private_bit),
                              int32_t(f.channels),
                              int32_t(f.original_copy),
                              int32_t(f.home),
                              int32_t(f.copyright_bit),
                              int32_t(f.copyright_start),
                              int32_t(len),
                              int32_t(f.fullness),
                              int32_t(f.raw_blocks)};
    if (!f.protection_absent) v.push_back(int32_t(f.crc));
    return v;
}

// Sets up a context with the coder of every stream initialised, not just the ADTS one, since
// decode_frame goes on from the header to parse a whole block.
std::unique_ptr<RunContext> make_ctx(bool static_mode = false) {
    auto ctx = std::make_unique<RunContext>();
    ctx->options.static_mode = static_mode;
    for (int s = 0; s < kNumStreams; ++s) init_encoder(ctx->streams[s].coder);
    return ctx;
}

// Reads the first n values from history, which still holds a list after its flush has set count to
// 0. Nothing here tells how long that list was, so the caller must ask for no more values than the
// header pushed.
std::vector<int32_t> history_prefix(const RunContext& ctx, size_t n) {
    const int32_t* h = ctx.streams[ADTS].history;
    return std::vector<int32_t>(h, h + n);
}

// Decoder set up on the first frame of bytes, as the driver does.
std::unique_ptr<DecoderState> init_on(RunContext& ctx, const std::vector<uint8_t>& bytes) {
    // The result is checked with EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. The state is therefore returned even when decoder_init fails.
    auto state = decoder_open();
    uint32_t rate = 0;
    uint8_t ch = 0;
    EXPECT_EQ(decoder_init(ctx, *state, bytes.data(), uint32_t(bytes.size()), rate, ch), 0);
    return state;
}

}  // namespace

TEST(AdtsHeader, PushesFifteenValuesPerFrameOrSixteenWithCrc) {
    for (uint32_t protection_absent : {1u, 0u}) {
        Fields f;
        f.protection_absent = protection_absent;
        f.id = 1;
        f.private_bit = 1;
        f.home = 1;
        f.copyright_start = 1;
        f.fullness = 0x123;
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 3; ++i) {
            // original_copy runs 0, 1, 0, so neighbouring frames have different lists and values
            // left over from the frame before would not pass.
            f.original_copy = uint32_t(i & 1);
            const auto frame = make_frame(f);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        auto ctx = make_ctx();
        auto state = init_on(*ctx, bytes);
        size_t off = 0;
        for (int i = 0; i < 3; ++i) {
            f.original_copy = uint32_t(i & 1);
            const auto frame = make_frame(f);
            FrameInfo info;
            // The decoder gets all the remaining bytes, not just one frame, because it looks
            // behind the frame for the next syncword when it decides where the frame ends.
            decode_frame(*ctx, *state, info, bytes.data() + off, uint32_t(bytes.size() - off));
            const auto want = full_list(f, uint32_t(frame.size()));
            EXPECT_EQ(history_prefix(*ctx, want.size()), want) << "frame " << i;
            EXPECT_EQ(ctx->streams[ADTS].count, 0);  // flushed after the header
            EXPECT_EQ(state->adts.aac_frame_length, frame.size());
            EXPECT_EQ(info.bytes_consumed, frame.size());
            off += frame.size();
        }
        EXPECT_TRUE(ctx->flags.first_header_pending);  // never cleared without -s
    }
}

// In static mode the first list is 0, 1, 4, 1 and the length, where 1, 4, 1 match the default
// profile, sf_index and channels. Later frames push just the length, followed by the CRC if there
// is one.
TEST(AdtsHeader, StaticModeCodesConstantsOnlyInTheFirstFrame) {
    // Direct header reads: the counts before the flush.
    Fields f;
    const auto frame = make_frame(f);
    auto ctx = make_ctx(true);
    BitReader br;
    init_reader(br, frame.data(), uint32_t(frame.size()));
    AdtsHeader h{};
    ASSERT_EQ(read_adts_header(br, h), 0);
    push_adts_header(*ctx, h);
    const std::vector<int32_t> first(ctx->streams[ADTS].values, ctx->streams[ADTS].values + ctx->streams[ADTS].count);
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 4, 1, int32_t(frame.size())}));
    // Puts the context by hand into the state decode_frame leaves after a first static frame: an
    // empty list and first_header_pending cleared. Without this the second push would add to the
    // first list.
    ctx->streams[ADTS].count = 0;
    ctx->flags.first_header_pending = false;
    init_reader(br, frame.data(), uint32_t(frame.size()));
    ASSERT_EQ(read_adts_header(br, h), 0);
    push_adts_header(*ctx, h);
    EXPECT_EQ(ctx->streams[ADTS].count, 1);
    EXPECT_EQ(ctx->streams[ADTS].values[0], int32_t(frame.size()));

    // Through decode_frame, with a CRC: 6 values, then 2.
    f.protection_absent = 0;
    const auto crc_frame = make_frame(f);
    std::vector<uint8_t> two = crc_frame;
    two.insert(two.end(), crc_frame.begin(), crc_frame.end());
    auto sctx = make_ctx(true);
    auto state = init_on(*sctx, two);
    FrameInfo info;
    decode_frame(*sctx, *state, info, two.data(), uint32_t(two.size()));
    EXPECT_FALSE(sctx->flags.first_header_pending);
    EXPECT_EQ(history_prefix(*sctx, 6), (std::vector<int32_t>{0, 1, 4, 1, int32_t(crc_frame.size()), 0xBEEF}));
    decode_frame(*sctx, *state, info, two.data() + crc_frame.size(), uint32_t(crc_frame.size()));
    EXPECT_EQ(history_prefix(*sctx, 2), (std::vector<int32_t>{int32_t(crc_frame.size()), 0xBEEF}));
}

// The last start that is still found lies behind 767 bytes of junk; with 768 the search fails. The
// junk is all zeros, so no false syncword can turn up in it.
TEST(AdtsHeader, SyncwordSearchGivesUpAfter768Bytes) {
    const auto frame = make_frame(Fields{});
    for (size_t junk : {1u, 100u, 767u, 768u, 900u}) {
        std::vector<uint8_t> bytes(junk, 0x00);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        auto ctx = make_ctx();
        auto state = decoder_open();
        // Set by hand because decoder_init is not called here. It judges a stream by its start,
        // and these bytes start with junk.
        state->adts_header_present = 1;
        FrameInfo info;
        const bool ok = decode_frame(*ctx, *state, info, bytes.data(), uint32_t(bytes.size()));
        if (junk < 768) {
            EXPECT_TRUE(ok) << junk;
            EXPECT_EQ(info.error, 0) << junk;
            EXPECT_EQ(state->adts.aac_frame_length, frame.size()) << junk;
        } else {
            EXPECT_FALSE(ok) << junk;
            EXPECT_EQ(info.error, 5) << junk;
            EXPECT_EQ(ctx->streams[ADTS].count, 0) << junk;  // nothing of the frame was pushed
        }
    }
}

TEST(AdtsHeader, FrameEndsAtItsLengthWhereTheNextSyncwordIs) {
    // A frame whose aac_frame_length is set to `length`, followed by `after`.
    // The next frame starts at that length when a syncword (or the end of
    // the bytes) is there, whatever the block took; else where the block
    // ended (the length itself is what is damaged).
    const std::vector<uint8_t> frame = make_frame(Fields{});
    const uint32_t block_end = uint32_t(frame.size());
    // Overwrites the 13-bit length, which has its top 2 bits in byte 3, the middle 8 in byte 4 and
    // the low 3 at the top of byte 5. For 15 these parts are 0, 1 and 7. The masks keep the
    // neighbouring header bits as they were.
    auto with_length = [&](uint32_t length, std::vector<uint8_t> after) {
        std::vector<uint8_t> b = frame;
        b[3] = uint8_t((b[3] & 0xFC) | (length >> 11));
        b[4] = uint8_t(length >> 3);
        b[5] = uint8_t((b[5] & 0x1F) | ((length & 0x07) << 5));
        b.insert(b.end(), after.begin(), after.end());
        return b;
    };
    // The four padding bytes sit right at the end of the block, so a decoder that preferred a
    // syncword there would stop at 11 and miss the expected 15.
    std::vector<uint8_t> padded_then_frame = {0xFF, 0xF1, 0x00, 0x00};  // looks like a syncword
    padded_then_frame.insert(padded_then_frame.end(), frame.begin(), frame.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t consumed;
    };
    // block_end is 11. Lengths 15 and 14 hold in the padding rows, as a frame or the end of the
    // bytes lies there. In the last three rows the length is 14, 9 or 3 and points at bytes that
    // are no syncword, so the decoder falls back to 11.
    const std::vector<Case> cases = {
        {"exact length, a frame behind", with_length(block_end, frame), block_end},
        {"padding behind the block, a frame behind", with_length(block_end + 4, padded_then_frame), block_end + 4},
        {"padding behind the block, the end behind", with_length(block_end + 3, {0, 0, 0}), block_end + 3},
        {"length too long for the frame behind", with_length(block_end + 3, frame), block_end},
        {"length too short, inside the block", with_length(block_end - 2, frame), block_end},
        {"length shorter than the header", with_length(3, frame), block_end},
    };
    for (const Case& c : cases) {
        auto ctx = make_ctx();
        auto state = init_on(*ctx, c.bytes);
        FrameInfo info;
        EXPECT_TRUE(decode_frame(*ctx, *state, info, c.bytes.data(), uint32_t(c.bytes.size()))) << c.name;
        EXPECT_EQ(info.bytes_consumed, c.consumed) << c.name;
    }
}

// decoder_init still accepts such a stream; the refusal comes from decode_frame. make_frame writes
// a single block whatever raw_blocks says, so it is the header field that triggers it.
TEST(AdtsHeader, FrameOfSeveralRawDataBlocksIsRefused) {
    Fields f;
    f.raw_blocks = 1;
    const auto frame = make_frame(f);
    auto ctx = make_ctx();
    auto state = init_on(*ctx, frame);
    FrameInfo info;
    EXPECT_FALSE(decode_frame(*ctx, *state, info, frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(info.error, kErrMultipleBlocks);
    EXPECT_TRUE(is_refusal(info.error));
}

TEST(DecoderInit, TableOfStreamStarts) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool static_mode;
        int32_t result;
        uint32_t rate;
        uint8_t channels;
        uint8_t object_type;
        bool adts;
    };
    // Builds a frame from the default Fields after edit has changed them, so each row names just
    // what differs from a mono 44100 Hz frame.
    auto frame = [](auto edit) {
        Fields f;
        edit(f);
        return make_frame(f);
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    // With id 0, layer 1 and no CRC the second byte is 1111 0 01 1, or 0xF3, where the default
    // layer 0 gives 0xF1.
    std::vector<uint8_t> layer1 = frame([](Fields& f) { f.layer = 1; });
    ASSERT_EQ(layer1[1], 0xF3);  // 0xFF 0xF2/3: shown as RAW, parsed as ADTS
    // object_type is the profile plus 1. In rows with result -1 the rate, channels and object_type
    // columns are not compared. The five-byte row still counts as ADTS, since its syncword is
    // intact.
    const std::vector<Case> cases = {
        {"lc mono", frame([](Fields&) {}), false, 0, 44100, 1, 2, true},
        {"main stereo 48k", frame([](Fields& f) { f.profile = 0; f.channels = 2; f.sf_index = 3; }), false, 0, 48000, 2, 1, true},
        {"ltp 8k", frame([](Fields& f) { f.profile = 3; f.sf_index = 11; }), false, 0, 8000, 1, 4, true},
        {"profile 2 (SSR) refused", frame([](Fields& f) { f.profile = 2; }), false, -1, 44100, 1, 3, true},
        {"channel configuration 7 counts as 2", frame([](Fields& f) { f.channels = 7; }), false, 0, 44100, 2, 2, true},
        {"channel configuration 0", frame([](Fields& f) { f.channels = 0; }), false, 0, 44100, 0, 2, true},
        {"sf index 12 has no rate", frame([](Fields& f) { f.sf_index = 12; }), false, 0, 0, 1, 2, true},
        {"layer 1", layer1, false, 0, 44100, 1, 2, true},
        {"static mono", frame([](Fields&) {}), true, 0, 44100, 1, 2, true},
        {"static channel configuration 0 passes", frame([](Fields& f) { f.channels = 0; }), true, 0, 44100, 0, 2, true},
        {"static stereo stops", frame([](Fields& f) { f.channels = 2; }), true, -1, 44100, 1, 2, true},
        {"raw: defaults", {0x21, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 0, 44100, 1, 2, false},
        {"header and CRC cut short", cut(frame([](Fields& f) { f.protection_absent = 0; }), 5), false, -1, 44100, 1, 2, true},
        {"empty", {}, false, -1, 44100, 1, 2, false},
    };
    for (const Case& c : cases) {
        auto ctx = make_ctx(c.static_mode);
        auto state = decoder_open();
        // No row expects 12345 or 99, so an output that decoder_init leaves unwritten shows up in
        // the rows that succeed.
        uint32_t rate = 12345;
        uint8_t ch = 99;
        const int32_t r = decoder_init(*ctx, *state, c.bytes.data(), uint32_t(c.bytes.size()), rate, ch);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(bool(state->adts_header_present), c.adts) << c.name;
        // This row expects static_stereo_stop to be set, the opposite of the others, so it leaves
        // the loop before the shared checks.
        if (c.name == "static stereo stops") {
            EXPECT_TRUE(state->static_stereo_stop);
            continue;
        }
        EXPECT_FALSE(state->static_stereo_stop) << c.name;
        EXPECT_EQ(ctx->streams[ADTS].count, 0) << c.name;  // the first header is read again by decode_frame
        if (r < 0) continue;
        EXPECT_EQ(rate, c.rate) << c.name;
        EXPECT_EQ(ch, c.channels) << c.name;
        EXPECT_EQ(state->channel_configuration, c.channels) << c.name;
        EXPECT_EQ(state->object_type, c.object_type) << c.name;
    }
}

TEST(AdifHeader, FieldsAreReadInOrder) {
    // Without the id, every later field moves 72 bits forward, so a reader that ignored the flag
    // would get them wrong.
    for (bool with_id : {true, false}) {
        BitPacker p;
        for (char ch : std::string("ADIF")) p.put(uint8_t(ch), 8);
        p.put(with_id, 1);
        if (with_id)
            for (char ch : std::string("BREVANE!!")) p.put(uint8_t(ch), 8);
        p.put(1, 1);          // original_copy
        p.put(0, 1);          // home
        p.put(1, 1);          // bitstream_type: variable rate, no buffer fullness
        p.put(128000, 23);    // bitrate
        p.put(0, 4);          // num_program_config_elements
        // ADIF stores this count less one, so 0 still announces one program config element. The
        // zero bytes supply the bits for it.
        for (int i = 0; i < 8; ++i) p.put(0, 8);
        BitReader br;
        init_reader(br, p.bytes.data(), uint32_t(p.bytes.size()));
        AdifHeader adif{};
        get_adif_header(adif, br);
        EXPECT_EQ(adif.copyright_id_present, with_id);
        if (with_id) {
            // The string compare also needs a terminating zero behind the nine id characters.
            EXPECT_STREQ(adif.copyright_id, "BREVANE!!");
        }
        EXPECT_EQ(adif.original_copy, 1);
        EXPECT_EQ(adif.home, 0);
        EXPECT_EQ(adif.bitstream_type, 1);
        EXPECT_EQ(adif.bitrate, 128000u);
        EXPECT_EQ(adif.num_program_config_elements, 0);
    }
}

TEST(ErrorMessages, EachCodeHasItsOwnTextAndFileErrorsNameTheFile) {
    std::set<std::string> seen;
    for (int c = 1; c < 256; ++c) {
        const std::string text = error_text(ErrorCode(c));
        // Codes without a text of their own share this fallback, so they are skipped before the
        // check for duplicates.
        if (text == "Unknown error") continue;
        EXPECT_GE(text.size(), 8u) << c;
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text for code " << c;
    }
    EXPECT_GE(seen.size(), 40u);
    // Three message shapes: a text without a file, a file name at the end, and a file name
    // followed by the reason in brackets.
    EXPECT_EQ(error_message(Error(kErrNoSyncword)), "Error: Unable to find ADTS syncword");
    EXPECT_EQ(error_message(Error(kErrWriteOutput, "a.swp")), "Error writing output file a.swp");
    EXPECT_EQ(error_message(Error(kErrListExhausted, "a.swp")),
              "Corrupt or truncated input file a.swp (a coded list ends before its frame)");
}

TEST(DecodeFrame, AdtsListsOfRealFilesCarryEachFramesHeader) {
    // Every frame of each fixture (and of its CRC form) in turn, as the driver
    // feeds them: the coded list is the header of that frame.
    for (const AacFixture& f : standard_fixtures()) {
        const std::string path = make_aac(f);
        ASSERT_FALSE(path.empty());
        const auto plain = read_file(path);
        for (const auto& bytes : {plain, with_adts_crc(plain)}) {
            // The frame offsets and lengths come from the test's own splitter, so bytes_consumed
            // is checked against something other than the decoder's own result.
            const auto frames = split_adts_frames(bytes);
            ASSERT_FALSE(frames.empty());
            auto ctx = make_ctx();
            auto state = init_on(*ctx, bytes);
            for (size_t i = 0; i < frames.size(); ++i) {
                const uint8_t* d = bytes.data() + frames[i].offset;
                FrameInfo info;
                const bool ok = decode_frame(*ctx, *state, info, d, uint32_t(bytes.size() - frames[i].offset));
                ASSERT_TRUE(ok) << fixture_name(f) << " frame " << i << ": " << error_text(info.error);
                ASSERT_EQ(info.bytes_consumed, frames[i].length) << fixture_name(f) << " frame " << i;
                // The header bit says protection absent, so 0 means a CRC follows in bytes 7 and
                // 8.
                const bool crc = (d[1] & 1) == 0;
                // Takes the fields from the raw bytes by shift and mask, without BitPacker or the
                // decoder's reader. Some fields cross bytes: channels 2 is a 0 at the end of byte
                // 2 and binary 10 at the top of byte 3, and the fullness joins 5 bits of byte 5
                // with 6 of byte 6.
                std::vector<int32_t> want = {65535,
                                             (d[1] >> 3) & 1,
                                             (d[1] >> 1) & 3,
                                             d[1] & 1,
                                             d[2] >> 6,
                                             (d[2] >> 2) & 15,
                                             (d[2] >> 1) & 1,
                                             ((d[2] & 1) << 2) | (d[3] >> 6),
                                             (d[3] >> 5) & 1,
                                             (d[3] >> 4) & 1,
                                             (d[3] >> 3) & 1,
                                             (d[3] >> 2) & 1,
                                             int32_t(frames[i].length),
                                             ((d[5] & 0x1F) << 6) | (d[6] >> 2),
                                             d[6] & 3};
                if (crc) want.push_back((d[7] << 8) | d[8]);
                ASSERT_EQ(history_prefix(*ctx, want.size()), want) << fixture_name(f) << " frame " << i;
            }
        }
    }
}
