#pragma once
// Helpers shared by the tests: real AAC files made with ffmpeg from
// synthesised signals, running the brevane binary, reading files and
// decoding audio to PCM for comparison.
#include <cstdint>
#include <string>
#include <vector>

namespace brevane::test {

struct AacFixture {
    std::string profile = "lc";  // "lc", "main" (prediction), "ltp"
    int sample_rate = 44100;
    int channels = 2;
    // "mix": tones + sweep + clicks (forces short windows); "tone"; "noise";
    // "clicks"; "sweep"; "silence"; "speechlike".
    std::string signal = "mix";
    double seconds = 1.0;
    int bitrate_kbps = 0;    // 0: encoder default
    std::string extra_args;  // further encoder options, e.g. "-aac_is 1 -aac_pns 1"
};

// Directory for files made by the tests (created on first use).
std::string temp_dir();
// A unique name in temp_dir() for this process.
std::string temp_path(const std::string& name);

bool have_ffmpeg();
// Makes (or reuses) an ADTS AAC file for the fixture; returns its path, or
// "" when ffmpeg is missing or failed.
std::string make_aac(const AacFixture& f);
// Short identifier of a fixture, usable in test names and file names.
std::string fixture_name(const AacFixture& f);
// The fixture set used by round-trip tests: profiles, rates, channel counts
// and coding tools.
std::vector<AacFixture> standard_fixtures();

// Audio decoded by ffmpeg as signed 16-bit PCM; "" on failure.
std::string decode_pcm(const std::string& path);
// Number of audio packets (frames) that ffprobe counts.
int ffprobe_packet_count(const std::string& path);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

// Runs the brevane binary with the given arguments (shell-quoted by the
// caller where needed); returns its exit status and the combined output.
int run_brevane(const std::string& args, std::string* output = nullptr);
// Runs a shell command; returns its exit status and (optionally) output.
int run_command(const std::string& cmd, std::string* output = nullptr);

// A committed sample file in tests/data.
std::string data_file(const std::string& name);

}  // namespace brevane::test
