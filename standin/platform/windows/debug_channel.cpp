// The debug-output channel of a Windows session: a shared 4096-byte buffer
// (the writer's process id, then the text) and two events. The reader sets
// DBWIN_BUFFER_READY when the buffer is free; a writer takes it, fills the
// buffer and sets DBWIN_DATA_READY.
#include "standin/platform/debug_channel.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace vemo::platform {

namespace {

constexpr DWORD kBufferSize = 4096;
constexpr DWORD kPollMs = 50;

class WindowsDebugChannelReader final : public DebugChannelReader {
public:
    WindowsDebugChannelReader(LineHandler handler, HANDLE bufferReady, HANDLE dataReady, HANDLE mapping,
                              const char* view)
        : handler_(std::move(handler)), bufferReady_(bufferReady), dataReady_(dataReady), mapping_(mapping), view_(view)
    {
        thread_ = std::thread([this] { Read(); });
    }

    ~WindowsDebugChannelReader() override
    {
        stop_.store(true);
        thread_.join();
        UnmapViewOfFile(view_);
        CloseHandle(mapping_);
        CloseHandle(dataReady_);
        CloseHandle(bufferReady_);
    }

    // A writer returns once its line is in the buffer and announced, so a
    // line written before this call is either handled or waiting there.
    void Flush() override
    {
        flushing_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (WaitForSingleObject(dataReady_, 0) == WAIT_OBJECT_0) TakeOne();
        }
        flushing_.fetch_sub(1);
    }

private:
    void Read()
    {
        SetEvent(bufferReady_);
        for (;;) {
            // A waiting Flush goes first: it does what this loop would.
            while (flushing_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The wait is made under the lock: a line whose announcement was
            // taken is handled before Flush can look.
            std::lock_guard<std::mutex> lock(mutex_);
            if (WaitForSingleObject(dataReady_, kPollMs) == WAIT_OBJECT_0) {
                TakeOne();
            } else if (stop_.load()) {
                // Only stopped once nothing more waits.
                return;
            }
        }
    }

    // Hands on the line in the buffer and frees the buffer for the next.
    void TakeOne()
    {
        DWORD processId = 0;
        std::memcpy(&processId, view_, sizeof processId);
        // The text is another process's: never read past the buffer.
        const char* text = view_ + sizeof processId;
        const std::size_t room = kBufferSize - sizeof processId;
        const void* end = std::memchr(text, '\0', room);
        const std::string line(text, end != nullptr ? static_cast<const char*>(end) - text : room);
        try {
            handler_(static_cast<int>(processId), line);
        } catch (...) {
            // A line the handler could not take is dropped.
        }
        SetEvent(bufferReady_);
    }

    LineHandler handler_;
    HANDLE bufferReady_;
    HANDLE dataReady_;
    HANDLE mapping_;
    const char* view_;
    std::mutex mutex_;
    std::atomic<int> flushing_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Creates one named object of the channel; false when it could not be had
// or already existed, which means another reader holds the channel.
template <typename Create>
bool CreateFresh(HANDLE& handle, Create&& create)
{
    SetLastError(ERROR_SUCCESS);
    handle = create();
    return handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<DebugChannelReader> DebugChannelReader::Start(LineHandler handler, std::string& why)
{
    HANDLE bufferReady = nullptr;
    HANDLE dataReady = nullptr;
    HANDLE mapping = nullptr;
    const char* view = nullptr;
    const bool fresh =
        CreateFresh(bufferReady, [] { return CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY"); }) &&
        CreateFresh(dataReady, [] { return CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY"); }) &&
        CreateFresh(mapping, [] {
            return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, "DBWIN_BUFFER");
        });
    if (fresh) view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kBufferSize));
    if (view == nullptr) {
        why = fresh ? "the debug-output buffer cannot be mapped"
                    : "another program (a debugger or a debug-output viewer) reads the debug-output channel";
        for (HANDLE h : {mapping, dataReady, bufferReady}) {
            if (h != nullptr) CloseHandle(h);
        }
        return nullptr;
    }
    return std::make_unique<WindowsDebugChannelReader>(std::move(handler), bufferReady, dataReady, mapping, view);
}

}  // namespace vemo::platform
