/*
 * Turns decoded messages and file replies into a line for a person and JSON fields for a script.
 * Describe names the message, hands it to DescribeFileRequest or DescribeReport by its code, and
 * then adds the marks for declined messages and lost data. Both helpers read through Fields, which
 * stores a value in the JSON while returning it for the text. DescribeFileReply does the same for
 * the service's answer, and shares the FileRequests table with MessageName so that names and
 * failure values stay in one place.
 */
#include "tools/vemo-service/message_description.h"

#include "transport/protocol.h"

#include <cstdio>
#include <map>

namespace vemo::tools {

using nlohmann::json;
using service::DecodedRecord;
using service::ReceivedMessage;

namespace {

struct FileRequestKind {
    const char* name;
    bool failsWithAllBits;  // the request's failure value is 0xFFFFFFFF
};

// The table is built on the first call and shared by later ones. A request missing here gets a hex
// name from MessageName, and its reply counts zero as failure.
const std::map<std::uint32_t, FileRequestKind>& FileRequests()
{
    static const std::map<std::uint32_t, FileRequestKind> kinds = {
        {kAccessRequest, {"access", true}},
        {kSetFilePointerRequest, {"set file pointer", true}},
        {kWriteFileRequest, {"write file", false}},
        {kReadFileRequest, {"read file", false}},
        {kCloseHandleRequest, {"close file", false}},
        {kCreateFileRequest, {"create file", true}},
        {kFindFirstRequest, {"find first file", false}},
        {kFindNextRequest, {"find next file", false}},
        {kFindCloseRequest, {"find close", false}},
        {kGetFileSizeRequest, {"get file size", true}},
        {kCreateDirectoryRequest, {"create directory", false}},
        {kLockFolderRequest, {"lock folder", false}},
        {kUnlockFolderRequest, {"unlock folder", false}},
    };
    return kinds;
}

std::string Number(std::uint32_t value) { return std::to_string(value); }

// Adds a field to both forms when the record holds it.
class Fields {
public:
    Fields(const DecodedRecord& record, Description& d) : record_(record), d_(d) {}

    std::optional<std::string> text(std::uint32_t tag, const char* key)
    {
        // An absent field leaves no key behind, so a script can tell it from a zero or an empty
        // text.
        auto value = record_.text(tag);
        if (value) d_.fields[key] = *value;
        return value;
    }
    std::optional<std::uint32_t> u32(std::uint32_t tag, const char* key)
    {
        auto value = record_.u32(tag);
        if (value) d_.fields[key] = *value;
        return value;
    }
    std::optional<std::vector<std::uint8_t>> raw(std::uint32_t tag, const char* key)
    {
        auto value = record_.raw(tag);
        // The bytes become a JSON string, one char for each byte, not an array of numbers.
        if (value) d_.fields[key] = std::string(value->begin(), value->end());
        return value;
    }

private:
    // Both members are references, so a Fields object must not outlive the record or the
    // description it was made from.
    const DecodedRecord& record_;
    Description& d_;
};

std::string Task(const std::optional<std::string>& task) { return task ? " (task " + Quoted(*task) + ")" : ""; }

// Reads eight 16-bit words, low byte first: the bytes E8 07 give 0x07E8, the year 2024. Word 2 is
// not shown. Fewer than 16 bytes give "?", since word(7) reads t[15].
std::string LocalTime(const std::vector<std::uint8_t>& t)
{
    if (t.size() < 16) return "?";
    auto word = [&](int i) { return static_cast<unsigned>(t[2 * i] | (t[2 * i + 1] << 8)); };
    char text[64];
    // Seven words of at most five digits and six separators make 41 characters, which fit the
    // buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", word(0), word(1), word(3), word(4), word(5),
                  word(6), word(7));
    return text;
}

// Any field may be missing: the text then shows a placeholder or leaves that part out, while the
// JSON simply lacks the key.
void DescribeReport(const ReceivedMessage& m, Description& d)
{
    Fields f(m.record, d);
    switch (m.code) {
    case kStatusMessage: {
        const auto task = f.text(tag::status::kTaskName, "task");
        const auto status = f.u32(tag::status::kStatus, "status");
        const auto percentage = f.u32(tag::status::kPercentage, "percentage");
        // Status 5, percentage 40 and task scan give: status 5 at 40% (task "scan"). Without a
        // percentage the middle part is dropped.
        d.text = "status " + (status ? Number(*status) : "?") + (percentage ? " at " + Number(*percentage) + "%" : "") +
                 Task(task);
        break;
    }
    case kStatisticsMessage: {
        const auto task = f.text(tag::statistics::kTaskName, "task");
        const auto text = f.text(tag::statistics::kText, "text");
        d.text = (text ? Quoted(*text) : "(no text)") + Task(task);
        break;
    }
    case kAlertMessage: {
        const auto id = f.u32(tag::alert::kId, "id");
        const auto name = f.text(tag::alert::kName, "name");
        const auto component = f.u32(tag::alert::kComponentId, "component");
        const auto text = f.text(tag::alert::kText, "text");
        const auto task = f.text(tag::alert::kTaskName, "task");
        // With id 0x12, name A and component 3 alone, this gives: 0x00000012 "A" (component 3).
        d.text = (id ? Hex(*id) : "?") + " " + (name ? Quoted(*name) : "?") + (text ? ": " + Quoted(*text) : "") +
                 " (component " + (component ? Number(*component) : "?") + (task ? ", task " + Quoted(*task) : "") +
                 ")";
        break;
    }
    case kEventMessage: {
        const auto text = f.text(tag::event::kText, "text");
        const auto task = f.text(tag::event::kTaskName, "task");
        const auto value = f.u32(tag::event::kValue, "value");
        // Read from the record directly, not through Fields, because the JSON gets the formatted
        // time and not the raw bytes.
        const auto time = m.record.raw(tag::event::kTime);
        if (time) d.fields["localTime"] = LocalTime(*time);
        d.text = (text ? Quoted(*text) : "(no text)") + " value " + (value ? Number(*value) : "?") + " at " +
                 (time ? LocalTime(*time) : "?") + Task(task);
        break;
    }
    case kCustomCommandMessage: {
        const auto name = f.text(tag::customCommand::kName, "name");
        const auto data = f.raw(tag::customCommand::kData, "data");
        // The byte count is that of the whole data, even when the quoted preview is cut after 60
        // characters.
        d.text = (name ? Quoted(*name) : "?") + " with " + Number(data ? static_cast<std::uint32_t>(data->size()) : 0) +
                 " bytes" + (data ? " " + Quoted(std::string(data->begin(), data->end()), 60) : "");
        break;
    }
    case kRestartMessage: {
        const auto task = f.text(tag::restart::kTaskName, "task");
        const auto value = f.u32(tag::restart::kValue, "value");
        d.text = "value " + (value ? Number(*value) : "?") + Task(task);
        break;
    }
    case kSettingsMessage: {
        const auto block = f.raw(tag::settings::kBlock, "settings");
        d.text = block ? Number(static_cast<std::uint32_t>(block->size())) + " bytes " +
                             Quoted(std::string(block->begin(), block->end()), 60)
                       : "(no settings block)";
        break;
    }
    case kQuarantineMessage: {
        const auto path = f.text(tag::quarantine::kPath, "path");
        const auto second = f.text(tag::quarantine::kSecondText, "secondText");
        d.text = (path ? Quoted(*path) : "?") + (second ? " " + Quoted(*second) : "");
        break;
    }
    // For a code without a case, only the size of the block is told and no fields are added.
    default: d.text = Number(static_cast<std::uint32_t>(m.block.size())) + " bytes"; break;
    }
}

void DescribeFileRequest(const ReceivedMessage& m, Description& d)
{
    Fields f(m.record, d);
    // Where the result of a read is dropped, as here, the value goes into the JSON only.
    f.u32(tag::file::kPathContext, "pathContext");
    const auto path = f.text(tag::file::kPath, "path");
    // A search's handle is named as find first file's reply names it.
    const bool search = m.code == kFindNextRequest || m.code == kFindCloseRequest;
    const auto handle = f.u32(tag::file::kHandle, search ? "search" : "handle");
    // The path wins over the handle when a request carries both; with neither, the text starts
    // empty.
    std::string text = path ? Quoted(*path) : handle ? (search ? "search " : "handle ") + Number(*handle) : "";
    switch (m.code) {
    case kAccessRequest:
        if (auto mode = f.u32(tag::file::kAccessMode, "mode")) text += " mode " + Number(*mode);
        break;
    case kSetFilePointerRequest: {
        const auto distance = f.u32(tag::file::kDistance, "distance");
        const auto method = f.u32(tag::file::kMoveMethod, "moveMethod");
        static const char* const kMethods[] = {"from start", "from current", "from end"};
        // The distance is shown as signed, so 0xFFFFFFF6 reads "by -10", while the JSON field
        // keeps the unsigned 4294967286.
        if (distance) text += " by " + std::to_string(static_cast<std::int32_t>(*distance));
        // The range check keeps a method sent by the component from indexing past the three names.
        if (method) text += std::string(" ") + (*method < 3 ? kMethods[*method] : "method ?");
        break;
    }
    case kWriteFileRequest:
        if (auto count = f.u32(tag::file::kWriteCount, "count")) text += ": " + Number(*count) + " bytes";
        break;
    case kReadFileRequest:
        if (auto count = f.u32(tag::file::kReadCount, "count")) text += ": " + Number(*count) + " bytes asked";
        break;
    case kCreateFileRequest: {
        const auto access = f.u32(tag::file::kDesiredAccess, "desiredAccess");
        f.u32(tag::file::kShareMode, "shareMode");
        const auto disposition = f.u32(tag::file::kDisposition, "creationDisposition");
        f.u32(tag::file::kFlagsAndAttributes, "flagsAndAttributes");
        // The entry at index 0 is a filler that lets the values 1 to 5 index their names directly;
        // the check below must match the size of this table.
        static const char* const kDispositions[] = {"?",           "create new",       "create always", "open existing",
                                                    "open always", "truncate existing"};
        if (access) {
            // The top two bits decide the words: 0xC0000000 gives "read+write" and 0x40000000
            // gives "write". When neither is set, the whole value is shown in hex instead.
            std::string mode = (*access & 0x80000000u ? "read" : "");
            if (*access & 0x40000000u) mode += mode.empty() ? "write" : "+write";
            text += " (" + (mode.empty() ? Hex(*access) : mode);
            if (disposition) text += std::string(", ") + (*disposition <= 5 ? kDispositions[*disposition] : "?");
            text += ")";
        }
        break;
    }
    default: break;
    }
    d.text = text;
}

}  // namespace

// Every result other than 0, 1 and 3 counts as failed, 2 included.
std::string ExchangeName(std::uint32_t result)
{
    switch (result) {
    case 0: return "accepted";
    case 1: return "refused";
    case 3: return "timed out";
    default: return "failed";
    }
}

std::string Hex(std::uint32_t value)
{
    // The prefix, eight digits and the terminator take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Quoted(const std::string& text, std::size_t limit)
{
    std::string out = "\"";
    std::size_t count = 0;
    // Taken as unsigned, bytes from 0x80 up are not mistaken for control characters and pass
    // through unchanged.
    for (unsigned char c : text) {
        // The limit counts bytes of the input, not the escapes written for them. With a limit of
        // 60, a text of exactly 60 bytes stays whole; a 61st byte brings the dots instead of
        // itself.
        if (count++ == limit) {
            out += "...";
            break;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            // The newline format has no conversion, so the extra argument is ignored there. A tab
            // takes the other format and becomes \x09.
            std::snprintf(escaped, sizeof escaped, c == '\n' ? "\\n" : "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string MessageName(std::uint32_t code)
{
    switch (code) {
    case kProbeCommand: return "probe";
    case kStatusMessage: return "status";
    case kStatisticsMessage: return "statistics";
    case kAlertMessage: return "alert";
    case kEventMessage: return "event";
    case kCustomCommandMessage: return "custom command";
    case kRestartMessage: return "restart request";
    case kSettingsMessage: return "settings update";
    case kQuarantineMessage: return "quarantine request";
    default: break;
    }
    // Codes that are no report are looked up among the file requests, and only then shown in hex.
    const auto& files = FileRequests();
    if (auto it = files.find(code); it != files.end()) return it->second.name;
    return "message " + Hex(code);
}

Description Describe(const ReceivedMessage& m)
{
    Description d;
    d.name = MessageName(m.code);
    if (IsFileRequest(m.code)) {
        DescribeFileRequest(m, d);
    } else if (!m.isProbe()) {
        DescribeReport(m, d);
    }
    // The marks must follow the helpers above, which assign the text and would overwrite anything
    // added earlier.
    if (m.answer == service::HeaderAnswer::kDeclined) {
        d.text += " [declined]";
        d.fields["declined"] = true;
    }
    if (m.data == service::DataState::kFailed) d.text += " [data lost]";
    return d;
}

// Adds what the reply holds to the caller's fields, even when the returned text says the request
// failed. Reads, writes and searches are worded in the switch; the other requests are judged by
// their result below it.
std::string DescribeFileReply(std::uint32_t code, const DecodedRecord& reply, json& fields)
{
    const auto result = reply.u32(tag::fileReply::kResult);
    if (result) fields["result"] = *result;
    switch (code) {
    case kReadFileRequest: {
        const auto data = reply.raw(tag::fileReply::kData);
        if (data) fields["bytesRead"] = data->size();
        // Success needs both a nonzero result and a data field. Data of length zero still counts,
        // and reads "0 bytes read".
        return result && *result != 0 && data ? Number(static_cast<std::uint32_t>(data->size())) + " bytes read"
                                              : "failed";
    }
    case kWriteFileRequest: {
        const auto written = reply.u32(tag::fileReply::kWritten);
        if (written) fields["bytesWritten"] = *written;
        return result && *result != 0 ? Number(written.value_or(0)) + " bytes written" : "failed";
    }
    case kFindFirstRequest:
    case kFindNextRequest: {
        const auto search = reply.u32(tag::fileReply::kSearch);
        if (code == kFindFirstRequest && search) fields["search"] = *search;
        const auto entry = reply.nested(tag::fileReply::kData);
        std::string name;
        if (entry) {
            if (auto n = entry->text(tag::findEntry::kName)) {
                name = *n;
                fields["name"] = name;
            }
            if (auto a = entry->u32(tag::findEntry::kAttributes)) fields["attributes"] = *a;
            if (auto s = entry->u32(tag::findEntry::kSizeLow)) fields["size"] = *s;
        }
        // Find first tells success by a nonzero search handle, find next by a nonzero result.
        const bool found = code == kFindFirstRequest ? search.value_or(0) != 0 : result.value_or(0) != 0;
        if (!found || !entry) return code == kFindFirstRequest ? "nothing found" : "no more entries";
        // For find first, found is true only when search holds a value, so it can be dereferenced
        // here.
        return (code == kFindFirstRequest ? "search " + Number(*search) + ": " : "") + Quoted(name);
    }
    default: break;
    }
    if (!result) return "no result";
    const auto& files = FileRequests();
    const auto it = files.find(code);
    const bool allBits = it != files.end() && it->second.failsWithAllBits;
    // Tested before the lines below, which would otherwise word the failure value as a handle, as
    // denied or as a plain number.
    if (allBits && *result == 0xFFFFFFFFu) return "failed";
    if (code == 35) return "handle " + Number(*result);
    if (code == 24) return *result == 0 ? "allowed" : "denied";
    if (!allBits) return *result != 0 ? "ok" : "failed";
    return Number(*result);
}

}  // namespace vemo::tools
