// Windows backend of the sandbox's file access. Nothing here runs it: it is
// cross-built as a check, and kept plain so that it can be judged by reading.
#include "standin/platform/sandbox_files.h"
#include "standin/platform/windows/native_handle.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace vemo::platform {

namespace {

// ReadFile and WriteFile take 32-bit counts; larger ones go in pieces.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

}  // namespace

std::optional<std::size_t> SandboxFile::Read(std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min(count - done, kLargestPiece));
        DWORD got = 0;
        if (!ReadFile(Native(handle_), buffer + done, want, &got, nullptr)) {
            if (done == 0) return std::nullopt;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::optional<std::size_t> SandboxFile::Write(const std::uint8_t* data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const DWORD want = static_cast<DWORD>(std::min(count - done, kLargestPiece));
        DWORD put = 0;
        if (!WriteFile(Native(handle_), data + done, want, &put, nullptr)) {
            if (done == 0) return std::nullopt;
            break;
        }
        // A write that takes nothing would take nothing again.
        if (put == 0) break;
        done += put;
    }
    return done;
}

std::optional<std::int64_t> SandboxFile::Seek(std::int64_t distance, SeekOrigin origin)
{
    DWORD method = FILE_BEGIN;
    switch (origin) {
    case SeekOrigin::kBegin: method = FILE_BEGIN; break;
    case SeekOrigin::kCurrent: method = FILE_CURRENT; break;
    case SeekOrigin::kEnd: method = FILE_END; break;
    }
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER now{};
    // A position before the start is refused and leaves the position as it was.
    if (!SetFilePointerEx(Native(handle_), move, &now, method)) return std::nullopt;
    return static_cast<std::int64_t>(now.QuadPart);
}

std::optional<std::int64_t> SandboxFile::Size() const
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Native(handle_), &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::int64_t>(size.QuadPart);
}

}  // namespace vemo::platform
