#include "standin/service/sandbox/open_file.h"

#include "include/vemo_client.h"

#include <algorithm>

namespace vemo::service::sandbox {

namespace {

// 0xFFFFFFFF is the reply's failure value, so no size or position says it.
constexpr std::int64_t kLargestAnswer = 0xFFFFFFFE;

}  // namespace

std::shared_ptr<OpenFile> OpenFile::open(const SandboxRoot& root, const SandboxPath& path, std::uint32_t desiredAccess,
                                         std::uint32_t disposition)
{
    const bool canRead = (desiredAccess & VEMO_IO_GENERIC_READ) != 0;
    const bool canWrite = (desiredAccess & VEMO_IO_GENERIC_WRITE) != 0;
    platform::FileCreation creation = platform::FileCreation::kOpenExisting;
    switch (disposition) {
    case VEMO_IO_CREATE_NEW: creation = platform::FileCreation::kCreateNew; break;
    case VEMO_IO_CREATE_ALWAYS: creation = platform::FileCreation::kCreateAlways; break;
    case VEMO_IO_OPEN_EXISTING: creation = platform::FileCreation::kOpenExisting; break;
    case VEMO_IO_OPEN_ALWAYS: creation = platform::FileCreation::kOpenAlways; break;
    case VEMO_IO_TRUNCATE_EXISTING:
        if (!canWrite) return nullptr;
        creation = platform::FileCreation::kTruncateExisting;
        break;
    default: return nullptr;
    }
    std::optional<platform::SandboxFile> file = root.openFile(path, {canRead, canWrite}, creation);
    if (!file) return nullptr;
    return std::make_shared<OpenFile>(std::move(*file), canRead, canWrite);
}

std::optional<std::vector<std::uint8_t>> OpenFile::read(std::uint32_t count)
{
    if (!canRead_) return std::nullopt;
    std::lock_guard<std::mutex> hold(positionLock_);
    // Room for what the file holds past the position, not for all that was
    // asked: a file that grows meanwhile just gives a shorter read.
    const std::optional<std::int64_t> position = file_.Seek(0, platform::SeekOrigin::kCurrent);
    const std::optional<std::int64_t> size = position ? file_.Size() : std::nullopt;
    if (!size) return std::nullopt;
    // A seek may have left the position past the end; a negative difference would become a huge
    // buffer size in the cast below.
    const std::int64_t left = *size > *position ? *size - *position : 0;
    // With size 250 and position 200, a count of 100 gives a buffer of 50 bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::int64_t>(count, left)));
    const std::optional<std::size_t> got = file_.Read(bytes.data(), bytes.size());
    if (!got) return std::nullopt;
    bytes.resize(*got);
    return bytes;
}

std::optional<std::uint32_t> OpenFile::write(const std::uint8_t* data, std::uint32_t count)
{
    if (!canWrite_) return std::nullopt;
    std::lock_guard<std::mutex> hold(positionLock_);
    const std::optional<std::size_t> written = file_.Write(data, count);
    if (!written) return std::nullopt;
    return static_cast<std::uint32_t>(*written);
}

std::optional<std::uint32_t> OpenFile::seek(std::int32_t distance, std::uint32_t method)
{
    std::lock_guard<std::mutex> hold(positionLock_);
    std::optional<std::int64_t> base = 0;
    if (method == VEMO_IO_FILE_CURRENT) {
        base = file_.Seek(0, platform::SeekOrigin::kCurrent);
    } else if (method == VEMO_IO_FILE_END) {
        base = file_.Size();
    } else if (method != VEMO_IO_FILE_BEGIN) {
        return std::nullopt;
    }
    if (!base) return std::nullopt;
    const std::int64_t target = *base + distance;
    if (target < 0 || target > kLargestAnswer) return std::nullopt;
    if (file_.Seek(target, platform::SeekOrigin::kBegin) != target) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

std::optional<std::uint32_t> OpenFile::size() const
{
    const std::optional<std::int64_t> size = file_.Size();
    if (!size || *size > kLargestAnswer) return std::nullopt;
    return static_cast<std::uint32_t>(*size);
}

}  // namespace vemo::service::sandbox
