// Hands what arrives on a child's output pipe to a sink until the pipe's
// writers are all gone, or until told to stop (a grandchild may keep the
// pipe open); what is in the pipe then is still handed over. The system's
// part is one look at the pipe, which never blocks past its wait.
#ifndef VEMO_STANDIN_PLATFORM_OUTPUT_READER_H
#define VEMO_STANDIN_PLATFORM_OUTPUT_READER_H

#include "standin/platform/child_process.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

namespace vemo::platform {

class OutputReader {
public:
    /** Reads into buffer, waiting up to waitMs for something to come: the
     *  bytes read, 0 when nothing came, -1 once the writers are gone. */
    using Look = std::function<long(char* buffer, std::size_t size, int waitMs)>;

    OutputReader(Look look, std::function<void()> close, OutputSink sink)
        : look_(std::move(look)), close_(std::move(close)), sink_(std::move(sink)), thread_([this] { run(); })
    {}
    ~OutputReader()
    {
        stop_.store(true);
        thread_.join();
        close_();
    }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

private:
    void run()
    {
        char buffer[4096];
        std::size_t drained = 0;
        for (;;) {
            const bool stopping = stop_.load();
            const long got = look_(buffer, sizeof buffer, stopping ? 0 : kWaitMs);
            if (got < 0) return;
            if (got == 0) {
                if (stopping) return;
                continue;
            }
            sink_(buffer, static_cast<std::size_t>(got));
            // A writer that never pauses cannot hold the stop up.
            if (stopping && (drained += static_cast<std::size_t>(got)) >= kDrainLimit) return;
        }
    }

    static constexpr int kWaitMs = 50;
    // What is still read once told to stop.
    static constexpr std::size_t kDrainLimit = 1 << 20;

    const Look look_;
    const std::function<void()> close_;
    const OutputSink sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vemo::platform

#endif
