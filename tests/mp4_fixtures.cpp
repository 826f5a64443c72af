#include "tests/mp4_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace brevane::test {

namespace {

// A small picture for cover art (made once).
std::string cover_picture() {
    const std::string path = temp_dir() + "/cover_32x32.png";
    if (!file_exists(path))
        run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=32x32:d=1 "
                    "-frames:v 1 '" + path + "'");
    return path;
}

}  // namespace

std::vector<Mp4Shape> mp4_shapes() {
    const std::string tags = " -metadata title='Brevane MP4' -metadata artist='Tester' -metadata album='Shapes'";
    return {
        {"moov_last", "m4a", "", "-f ipod" + tags},
        {"faststart", "m4a", "", "-movflags +faststart -f ipod"},
        {"fragmented", "m4a", "", "-movflags frag_keyframe+empty_moov -f mp4"},
        {"fragmented_dash", "mp4", "", "-movflags +dash+default_base_moof -f mp4"},
        {"cover_art", "m4a", "-i '" + cover_picture() + "'",
         "-map 1:a -map 0:v -c:v png -disposition:v attached_pic -f ipod" + tags},
        {"with_video", "mp4", "-f lavfi -i testsrc=size=64x48:rate=10:d=1", "-map 0:v -map 1:a -c:v mpeg4 -f mp4"},
        {"three_gp", "3gp", "", "-f 3gp"},
        {"quicktime", "mov", "", "-f mov"},
        {"gst_mp4mux", "m4a", "", "mp4mux", true},
        {"gst_qtmux", "mov", "", "qtmux", true},
    };
}

void PrintTo(const Mp4Shape& s, std::ostream* os) { *os << s.name; }

std::string make_mp4_shape(const Mp4Shape& shape, const AacFixture& audio) {
    if (!require_ffmpeg()) return "";
    const std::string path = temp_dir() + "/" + fixture_name(audio) + "_" + shape.name + "." + shape.extension;
    if (file_exists(path)) return path;
    const std::string tmp = temp_dir() + "/" + std::to_string(getpid()) + "_part_" + shape.name + "." + shape.extension;
    std::string cmd;
    if (shape.gstreamer) {
        if (!require_voaacenc()) return "";
        const int buffers = int(audio.seconds * audio.sample_rate / 1024);
        cmd = "gst-launch-1.0 -q audiotestsrc num-buffers=" + std::to_string(buffers) +
              " wave=saw samplesperbuffer=1024 ! audio/x-raw,rate=" + std::to_string(audio.sample_rate) +
              ",channels=" + std::to_string(audio.channels) + " ! voaacenc ! " + shape.options +
              " ! filesink location='" + tmp + "'";
    } else {
        // Muxed from an MP4 file of the same AAC: its audio configuration is
        // known before the first packet, so even an empty moov carries it.
        const std::string base = make_mp4(audio);
        if (base.empty()) return "";
        cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + shape.inputs + " -i '" + base + "' -c:a copy " +
              shape.options + " '" + tmp + "'";
    }
    std::string log;
    if (run_command(cmd, &log) != 0) {
        std::remove(tmp.c_str());
        ADD_FAILURE() << "could not make the " << shape.name << " file:\n" << cmd << "\n" << log;
        return "";
    }
    std::rename(tmp.c_str(), path.c_str());
    return path;
}

std::string ffprobe_audio_packets(const std::string& path) {
    std::string out;
    if (run_command("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'",
                    &out) != 0)
        return "";
    return out;
}

}  // namespace brevane::test

namespace brevane::test {

Bytes be32_bytes(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes cat_bytes(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes mp4_box(const std::string& type, const Bytes& payload) {
    return cat_bytes({be32_bytes(uint32_t(payload.size() + 8)), Bytes(type.begin(), type.end()), payload});
}

Bytes mp4_full_box(const std::string& type, uint8_t version, uint32_t flags, const Bytes& payload) {
    return mp4_box(type, cat_bytes({Bytes{version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)}, payload}));
}

namespace {

// One AAC-LC sound track (44.1 kHz stereo configuration) of the given id
// whose sample table lists the samples, one per chunk.
Bytes hand_track(const std::vector<HandSample>& samples, uint8_t id) {
    // esds: elementary stream descriptor, decoder descriptor (MPEG-4
    // audio), audio configuration LC / 44100 / stereo (0x12 0x10).
    const Bytes esds = mp4_full_box(
        "esds", 0, 0, {0x03, 25, 0, 1, 0, 0x04, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 2, 0x12, 0x10,
                       0x06, 1, 0x02});
    Bytes entry(28, 0);
    entry[7] = 1;      // data reference index
    entry[17] = 2;     // channels
    entry[19] = 16;    // sample size
    entry[24] = 0xAC;  // 44100 in 16.16
    entry[25] = 0x44;
    const Bytes mp4a = mp4_box("mp4a", cat_bytes({entry, esds}));
    Bytes sizes = cat_bytes({be32_bytes(0), be32_bytes(uint32_t(samples.size()))});
    Bytes offsets = be32_bytes(uint32_t(samples.size()));
    for (const HandSample& s : samples) {
        sizes = cat_bytes({sizes, be32_bytes(s.size)});
        offsets = cat_bytes({offsets, be32_bytes(s.offset)});
    }
    const Bytes stbl = mp4_box(
        "stbl", cat_bytes({mp4_full_box("stsd", 0, 0, cat_bytes({be32_bytes(1), mp4a})),
                           mp4_full_box("stsz", 0, 0, sizes),
                           mp4_full_box("stsc", 0, 0, cat_bytes({be32_bytes(1), be32_bytes(1), be32_bytes(1), be32_bytes(1)})),
                           mp4_full_box("stco", 0, 0, offsets)}));
    Bytes tkhd(80, 0);
    tkhd[11] = id;  // track id (version 0)
    const Bytes hdlr = mp4_full_box("hdlr", 0, 0, cat_bytes({be32_bytes(0), Bytes{'s', 'o', 'u', 'n'}, Bytes(13, 0)}));
    return mp4_box("trak", cat_bytes({mp4_full_box("tkhd", 0, 3, tkhd),
                                      mp4_box("mdia", cat_bytes({hdlr, mp4_box("minf", stbl)}))}));
}

}  // namespace

Bytes hand_movie(const std::vector<HandSample>& samples) { return mp4_box("moov", hand_track(samples, 1)); }

Bytes hand_movie(const std::vector<std::vector<HandSample>>& tracks) {
    Bytes traks;
    for (size_t i = 0; i < tracks.size(); ++i) traks = cat_bytes({traks, hand_track(tracks[i], uint8_t(i + 1))});
    return mp4_box("moov", traks);
}

}  // namespace brevane::test
