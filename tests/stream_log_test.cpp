// The stream log seam of RunContext records every push and flush in order.
#include <gtest/gtest.h>

#include <memory>

#include "stage/run_context.h"
#include "engine/compress.h"
#include "tests/test_support.h"

using namespace brevane;
using namespace brevane::test;

TEST(StreamLog, RecordsEveryPushAndFlushInOrder) {
    auto ctx = std::make_unique<RunContext>();
    std::vector<StreamEvent> log;
    ctx->stream_log = &log;
    init_encoder(ctx->streams[ADTS].coder);
    init_encoder(ctx->streams[SCF].coder);
    push_value(*ctx, ADTS, 7);
    push_value(*ctx, ADTS, 9);
    flush_stream(*ctx, ADTS);
    for (int i = 0; i < kMaxListLength; ++i) push_value(*ctx, SCF, i & 1);  // flushed by itself when full
    ASSERT_EQ(log.size(), 3u + kMaxListLength + 1);
    EXPECT_EQ(log[0].stream, ADTS);
    EXPECT_FALSE(log[0].flush);
    EXPECT_EQ(log[1].value, 9);
    EXPECT_TRUE(log[2].flush);
    EXPECT_EQ(log[2].value, 2);  // number of values flushed
    EXPECT_TRUE(log.back().flush);
    EXPECT_EQ(log.back().stream, SCF);
    EXPECT_EQ(log.back().value, kMaxListLength);

    // A real run: every stream's pushes add up to what its flushes report.
    AacFixture f;
    f.channels = 2;
    f.seconds = 0.3;
    const std::string aac = make_aac(f);
    ASSERT_FALSE(aac.empty());
    auto run = std::make_unique<RunContext>();
    std::vector<StreamEvent> run_log;
    run->stream_log = &run_log;
    CompressIo io;
    io.input = std::fopen(aac.c_str(), "rb");
    io.outputs = {std::tmpfile()};
    io.seekable_output = true;
    CompressSummary summary;
    EXPECT_FALSE(compress_stream(*run, aac, io, summary));
    std::fclose(io.input);
    std::fclose(io.outputs[0]);
    int pending[kNumStreams] = {};
    int flushes[kNumStreams] = {};
    for (const StreamEvent& e : run_log) {
        if (!e.flush) {
            ++pending[e.stream];
            continue;
        }
        EXPECT_EQ(e.value, pending[e.stream]) << "stream " << int(e.stream);
        pending[e.stream] = 0;
        ++flushes[e.stream];
    }
    EXPECT_EQ(flushes[ADTS], ffprobe_packet_count(aac));
    EXPECT_EQ(flushes[FAACStr], 1);
}
