#pragma once
#include <cstdint>

#include "common/run_options.h"

namespace brevane {

// What the engine has to say goes to the run's callbacks, never to a
// stream: the caller shows it (or not).

// A warning: something the user should know although the run went on.
void warn(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A note: what the run found and did.
void note(const RunOptions& options, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress of one stage of a run, handed to the progress callback each time
// another 64 KiB of the total are done (and at the end).
class Progress {
public:
    Progress(const RunOptions& options, Stage stage, int64_t total_bytes);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // done: bytes of the total handled so far; cheap between two calls.
    void update(int64_t done) {
        if (fn_ && done >= next_) show(done);
    }
    bool enabled() const { return fn_ != nullptr; }

private:
    void show(int64_t done);

    const std::function<void(Stage, uint64_t, uint64_t)>* fn_ = nullptr;
    Stage stage_;
    int64_t total_;
    int64_t next_ = 0;
};

}  // namespace brevane
