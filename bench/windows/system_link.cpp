// The plain system floor on Windows: the named pipe the transport names for
// the server, read and written with plain blocking calls.
#include "raw_link.h"

#include "pipe_name.h"
#include "pipe_security.h"

#include <windows.h>

namespace vemo::bench {

namespace {

// The size of the transport's own pipe buffers, so both floors move the
// same chunks.
constexpr DWORD kPipeBufferBytes = 4 * 1024;
constexpr DWORD kAcceptMs = 10000;
constexpr DWORD kConnectPauseMs = 100;

// One pipe end. The server's end is opened for overlapped use so that
// waiting for a client can time out; each transfer then waits for its own
// completion.
class PipeLink final : public Link {
public:
    PipeLink(HANDLE pipe, bool overlapped) : pipe_(pipe)
    {
        if (overlapped) event_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~PipeLink() override
    {
        ::CloseHandle(pipe_);
        if (event_ != nullptr) ::CloseHandle(event_);
    }

    bool Send(const void* data, std::uint32_t size) override
    {
        const auto* at = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            DWORD moved = 0;
            if (!Transfer(false, const_cast<std::uint8_t*>(at), size, &moved) || moved == 0) return false;
            at += moved;
            size -= moved;
        }
        return true;
    }

    bool Recv(void* data, std::uint32_t size) override
    {
        auto* at = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            DWORD moved = 0;
            if (!Transfer(true, at, size, &moved) || moved == 0) return false;
            at += moved;
            size -= moved;
        }
        return true;
    }

private:
    bool Transfer(bool read, std::uint8_t* at, DWORD size, DWORD* moved)
    {
        if (event_ == nullptr) {
            return read ? ::ReadFile(pipe_, at, size, moved, nullptr) : ::WriteFile(pipe_, at, size, moved, nullptr);
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        const BOOL done = read ? ::ReadFile(pipe_, at, size, nullptr, &overlapped)
                               : ::WriteFile(pipe_, at, size, nullptr, &overlapped);
        if (!done && ::GetLastError() != ERROR_IO_PENDING) return false;
        return ::GetOverlappedResult(pipe_, &overlapped, moved, TRUE);
    }

    HANDLE pipe_;
    HANDLE event_ = nullptr;
};

class NamedPipes final : public RawTransport {
public:
    ~NamedPipes() override
    {
        if (listener_ != INVALID_HANDLE_VALUE) ::CloseHandle(listener_);
    }
    const char* Name() const override { return "raw named pipe"; }

    Link* Connect(const std::string& server) override
    {
        const auto name = ipc::PipeName(server.c_str());
        if (!name) return nullptr;
        // The server makes the next instance once it has taken in the last
        // client: until then every instance is busy.
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 50 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
            pipe = ::CreateFileA(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) {
                if (::GetLastError() != ERROR_PIPE_BUSY) return nullptr;
                ::WaitNamedPipeA(name->c_str(), kConnectPauseMs);
            }
        }
        if (pipe == INVALID_HANDLE_VALUE) return nullptr;
        if (!ipc::IsTrustedServer(pipe)) {
            ::CloseHandle(pipe);
            return nullptr;
        }
        return new PipeLink(pipe, false);
    }

    bool Listen(const std::string& server) override
    {
        const auto name = ipc::PipeName(server.c_str());
        if (!name || !security_.Valid()) return false;
        listener_ = ::CreateNamedPipeA(name->c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       kPipeBufferBytes, kPipeBufferBytes, 0, security_.Attributes());
        return listener_ != INVALID_HANDLE_VALUE;
    }

    // The one instance, once: the service keeps the connection it attached.
    Link* Accept() override
    {
        if (listener_ == INVALID_HANDLE_VALUE) return nullptr;
        const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return nullptr;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        bool connected = ::ConnectNamedPipe(listener_, &overlapped) || ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && ::GetLastError() == ERROR_IO_PENDING) {
            DWORD ignored = 0;
            if (::WaitForSingleObject(event, kAcceptMs) == WAIT_OBJECT_0) {
                connected = ::GetOverlappedResult(listener_, &overlapped, &ignored, FALSE);
            } else {
                ::CancelIoEx(listener_, &overlapped);
                ::GetOverlappedResult(listener_, &overlapped, &ignored, TRUE);
            }
        }
        ::CloseHandle(event);
        if (!connected || !ipc::IsTrustedClient(listener_)) return nullptr;
        const HANDLE pipe = listener_;
        listener_ = INVALID_HANDLE_VALUE;
        return new PipeLink(pipe, true);
    }

private:
    ipc::PipeSecurity security_;
    HANDLE listener_ = INVALID_HANDLE_VALUE;
};

}  // namespace

const char* const kIpcLibraryName = "IPC.dll";

RawTransport* SystemTransport(const std::string&) { return new NamedPipes(); }

}  // namespace vemo::bench
