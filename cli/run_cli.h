#pragma once

namespace brevane {

// The whole program: banner, options, MP4 refusal, one compression or
// decompression run, closing message. Returns the process exit status:
// 0 on success; 1 for a usage error, an unreadable, MP4, refused or failed
// compression input; -1 when static mode met stereo input; decompression
// returns the status of its driver.
int run_cli(int argc, const char* const* argv);

}  // namespace brevane
