// The words both ends of the service connection agree on: the codes in
// command headers and records, the tags of each message's fields, and the
// limits. The library, the stand-in service and its tools all read them
// from here; the tests check them against records written out by hand.
#ifndef VEMO_TRANSPORT_PROTOCOL_H
#define VEMO_TRANSPORT_PROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace vemo {

// Commands the service sends to a component; code - base = callback kind.
constexpr std::uint32_t kProbeCommand = 0;  // acknowledged, carries nothing
constexpr std::uint32_t kCommandBase = 0xFF220000;
constexpr std::uint32_t kAttachCommand = 0xFF220001;
constexpr std::uint32_t kStopCommand = 0xFF220002;
constexpr std::uint32_t kForwardedCommand3 = 0xFF220003;
constexpr std::uint32_t kForwardedCommand4 = 0xFF220004;
constexpr std::uint32_t kStatusQueryCommand = 0xFF220005;  // also the code of its reply
constexpr std::uint32_t kForwardedCommand6 = 0xFF220006;
constexpr std::uint32_t kForwardedCommand7 = 0xFF220007;
constexpr std::uint32_t kForwardedCommand8 = 0xFF220008;
constexpr std::uint32_t kLastCommand = kForwardedCommand8;

// Messages a component sends to the service.
constexpr std::uint32_t kStatusMessage = 0xFF110001;
constexpr std::uint32_t kStatisticsMessage = 0xFF110002;
constexpr std::uint32_t kAlertMessage = 0xFF110003;
constexpr std::uint32_t kEventMessage = 0xFF110004;
constexpr std::uint32_t kCustomCommandMessage = 0xFF110010;
constexpr std::uint32_t kRestartMessage = 0xFF110011;
constexpr std::uint32_t kSettingsMessage = 0xFF110012;
constexpr std::uint32_t kQuarantineMessage = 0xFF110014;

// File requests carry small codes in the same header word.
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
constexpr std::uint32_t kFirstFileRequest = kAccessRequest;
constexpr std::uint32_t kLastFileRequest = kUnlockFolderRequest;

// Carried in the fourth word of every one-way request's command header.
constexpr std::uint32_t kRequestFourthWord = 60000;

// A block announced with this size or more is declined.
constexpr std::uint32_t kBlockSizeLimit = 0x8FFFFFFF;
constexpr std::uint32_t kMaxBlockSize = kBlockSizeLimit - 1;

// What an attach record may fill: texts with their NUL, and entries.
constexpr std::size_t kTaskNameSize = 256;
constexpr std::size_t kAlertNameSize = 512;
constexpr std::size_t kAlertCapacity = 30;

constexpr bool IsFileRequest(std::uint32_t code) { return code >= kFirstFileRequest && code <= kLastFileRequest; }

// The commands that only the component understands.
constexpr bool IsForwardedCommand(std::uint32_t code)
{
    return code == kForwardedCommand3 || code == kForwardedCommand4 || code == kForwardedCommand6 ||
           code == kForwardedCommand7 || code == kForwardedCommand8;
}

// Field tags, by message. Tag 0 is the end field of every record.
namespace tag {

namespace attach {
constexpr std::uint32_t kTaskName = 1003;
constexpr std::uint32_t kAlertList = 1004;  // a nested record of alert entries
}  // namespace attach

// One entry of the attach record's alert list, each a nested record.
namespace alertEntry {
constexpr std::uint32_t kEntry = 1001;  // in the list
constexpr std::uint32_t kId = 1001;     // in the entry
constexpr std::uint32_t kEnabled = 1002;
constexpr std::uint32_t kName = 1003;
}  // namespace alertEntry

namespace statusReply {
constexpr std::uint32_t kStatus = 1001;
}  // namespace statusReply

namespace status {
constexpr std::uint32_t kTaskName = 1001;
constexpr std::uint32_t kStatus = 1002;
constexpr std::uint32_t kPercentage = 1003;
}  // namespace status

namespace statistics {
constexpr std::uint32_t kTaskName = 1001;
constexpr std::uint32_t kText = 1002;
}  // namespace statistics

namespace alert {
constexpr std::uint32_t kId = 1001;
constexpr std::uint32_t kName = 1002;
constexpr std::uint32_t kComponentId = 1003;
constexpr std::uint32_t kText = 1004;
constexpr std::uint32_t kTaskName = 1005;
}  // namespace alert

namespace event {
constexpr std::uint32_t kText = 1001;
constexpr std::uint32_t kTaskName = 1002;
constexpr std::uint32_t kValue = 1003;
constexpr std::uint32_t kTime = 1004;  // eight 16-bit words, year first
}  // namespace event

namespace customCommand {
constexpr std::uint32_t kName = 1001;
constexpr std::uint32_t kData = 1002;
}  // namespace customCommand

namespace customReply {
constexpr std::uint32_t kData = 1001;
}  // namespace customReply

namespace restart {
constexpr std::uint32_t kTaskName = 1001;
constexpr std::uint32_t kValue = 1002;
}  // namespace restart

namespace settings {
constexpr std::uint32_t kBlock = 1001;
}  // namespace settings

namespace quarantine {
constexpr std::uint32_t kPath = 1001;
constexpr std::uint32_t kSecondText = 1002;
}  // namespace quarantine

// The fields of file requests; which a request holds, its code decides.
namespace file {
constexpr std::uint32_t kData = 2;  // the bytes to write
constexpr std::uint32_t kPath = 1000;
constexpr std::uint32_t kAccessMode = 1001;     // access test
constexpr std::uint32_t kDesiredAccess = 1001;  // create file
constexpr std::uint32_t kDisposition = 1002;
constexpr std::uint32_t kHandle = 1003;  // file or search handle
constexpr std::uint32_t kReadCount = 1004;
constexpr std::uint32_t kDistance = 1007;
constexpr std::uint32_t kMoveMethod = 1008;
constexpr std::uint32_t kPathContext = 1010;
constexpr std::uint32_t kWriteCount = 1011;
constexpr std::uint32_t kShareMode = 1013;
constexpr std::uint32_t kFlagsAndAttributes = 1014;
}  // namespace file

// Their replies. A search's first reply carries its handle in kSearch.
namespace fileReply {
constexpr std::uint32_t kResult = 1;
constexpr std::uint32_t kData = 2;  // read bytes, or a find entry as a nested record
constexpr std::uint32_t kSearch = 1003;
constexpr std::uint32_t kWritten = 1012;
}  // namespace fileReply

// A directory entry nested in a search reply.
namespace findEntry {
constexpr std::uint32_t kAttributes = 1001;
constexpr std::uint32_t kSizeHigh = 1002;
constexpr std::uint32_t kSizeLow = 1003;
constexpr std::uint32_t kName = 1004;
}  // namespace findEntry

}  // namespace tag

}  // namespace vemo

#endif
