#include "tools/vemo-service/library_listener.h"

#include "tools/vemo-service/library_line.h"

namespace vemo::tools {

namespace {

// What is kept of a component's lines before it is known to be ours.
constexpr std::size_t kEarlyLines = 256;

}  // namespace

LibraryListener::LibraryListener(Sink sink) : sink_(std::move(sink))
{
    reader_ = platform::DebugChannelReader::Start([this](int processId, const std::string& line) { Heard(processId, line); },
                                                  why_);
}

LibraryListener::~LibraryListener() { Stop(); }

void LibraryListener::Heard(int processId, const std::string& line)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (followed_ < 0) {
        if (early_.size() < kEarlyLines) early_.emplace_back(processId, line);
        return;
    }
    if (processId != followed_) return;
    lock.unlock();
    if (const auto d = DescribeLibraryLine(line)) sink_(*d);
}

void LibraryListener::Follow(int processId)
{
    std::vector<std::pair<int, std::string>> early;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        followed_ = processId;
        early.swap(early_);
    }
    for (const auto& [id, line] : early) {
        if (id != processId) continue;
        if (const auto d = DescribeLibraryLine(line)) sink_(*d);
    }
}

void LibraryListener::Flush()
{
    if (reader_) reader_->Flush();
}

void LibraryListener::Stop() { reader_.reset(); }

}  // namespace vemo::tools
