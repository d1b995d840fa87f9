// The codes of the file requests and the tags of their fields, as the
// component's library sends and reads them.
#ifndef VEMO_SERVICE_SANDBOX_REQUEST_FIELDS_H
#define VEMO_SERVICE_SANDBOX_REQUEST_FIELDS_H

#include <cstdint>

namespace vemo::service::sandbox {

constexpr std::uint32_t kAccessRequest = 24;
constexpr std::uint32_t kSetFilePointerRequest = 25;
constexpr std::uint32_t kWriteFileRequest = 32;
constexpr std::uint32_t kReadFileRequest = 33;
constexpr std::uint32_t kCloseHandleRequest = 34;
constexpr std::uint32_t kCreateFileRequest = 35;
constexpr std::uint32_t kFindFirstRequest = 37;
constexpr std::uint32_t kFindNextRequest = 38;
constexpr std::uint32_t kFindCloseRequest = 39;
constexpr std::uint32_t kGetFileSizeRequest = 40;
constexpr std::uint32_t kCreateDirectoryRequest = 56;
constexpr std::uint32_t kLockFolderRequest = 57;
constexpr std::uint32_t kUnlockFolderRequest = 58;

// Request fields.
constexpr std::uint32_t kPathTag = 1000;
constexpr std::uint32_t kAccessModeTag = 1001;     // access test
constexpr std::uint32_t kDesiredAccessTag = 1001;  // open
constexpr std::uint32_t kDispositionTag = 1002;
constexpr std::uint32_t kHandleTag = 1003;
constexpr std::uint32_t kReadCountTag = 1004;
constexpr std::uint32_t kDistanceTag = 1007;
constexpr std::uint32_t kMoveMethodTag = 1008;
constexpr std::uint32_t kWriteCountTag = 1011;

// Reply fields. A search's first reply carries its handle in kHandleTag.
constexpr std::uint32_t kResultTag = 1;
constexpr std::uint32_t kDataTag = 2;
constexpr std::uint32_t kWrittenTag = 1012;

// Find entry fields.
constexpr std::uint32_t kEntryAttributesTag = 1001;
constexpr std::uint32_t kEntrySizeHighTag = 1002;
constexpr std::uint32_t kEntrySizeLowTag = 1003;
constexpr std::uint32_t kEntryNameTag = 1004;

}  // namespace vemo::service::sandbox

#endif
