// A sandbox over a fresh temporary root, and requests built field for field
// as the component's library builds them.
#ifndef VEMO_TESTS_SERVICE_SANDBOX_SANDBOX_FIXTURE_H
#define VEMO_TESTS_SERVICE_SANDBOX_SANDBOX_FIXTURE_H

#include "standin/service/sandbox/file_sandbox.h"
#include "transport/record_builder.h"
#include "transport/record_reader.h"
#include "transport/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemo::service {

// Stands in the enum's own namespace, where GoogleTest finds it by argument-dependent lookup when
// it prints a value.
inline void PrintTo(PathResolution resolution, std::ostream* os)
{
    *os << (resolution == PathResolution::kKernel ? "kernel" : "walk");
}

namespace testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The access bits and the dispositions 1 to 5 have the values of the Win32 CreateFile call.
constexpr std::uint32_t kRead = 0x80000000;
constexpr std::uint32_t kWrite = 0x40000000;
constexpr std::uint32_t kReadWrite = kRead | kWrite;
constexpr std::uint32_t kCreateNew = 1;
constexpr std::uint32_t kCreateAlways = 2;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kOpenAlways = 4;
constexpr std::uint32_t kTruncateExisting = 5;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Turns a builder into bytes that the test owns. The finished record is a C allocation, so it is
// copied and then released with free. A null record gives empty Bytes, which Call cannot take.
inline Bytes Finish(RecordBuilder* builder)
{
    std::uint8_t* record = FinishRecord(builder);
    if (record == nullptr) return {};
    Bytes bytes(record, record + RecordTotalSize(record));
    std::free(record);
    return bytes;
}

// Only a pointer and a length are passed on, so keep the bytes alive while the view is in use.
inline RecordView View(const Bytes& bytes) { return ViewRecord(bytes.data(), bytes.size()); }

// The requests, with the library's field orders and exact size hints.
namespace request {

inline Bytes Path(std::uint32_t code, const char* path)
{
    // The hint is the sum of the fields added below; change both together.
    RecordBuilder* b = CreateRecord(code, 0, kU32FieldSize + StringFieldSize(path));
    AddU32Field(b, 1010, 7);
    AddStringField(b, 1000, path);
    return Finish(b);
}

// A path field holding exactly these bytes, NUL or none.
inline Bytes RawPath(std::uint32_t code, const std::string& bytes)
{
    RecordBuilder* b = CreateRecord(code, 0, 0);
    AddU32Field(b, 1010, 7);
    // The length is passed explicitly, so a missing or embedded NUL arrives just as the test wrote
    // it.
    AddField(b, 1000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Code 35 gets the remaining fields of a create request as well, so that the path is the only
    // odd thing in it. Other codes carry the path alone.
    if (code == 35) {
        AddU32Field(b, 1001, kReadWrite);
        AddU32Field(b, 1013, 0);
        AddU32Field(b, 1002, kCreateAlways);
        AddU32Field(b, 1014, 0x80);
    }
    return Finish(b);
}

inline Bytes Access(const char* path, std::uint32_t mode)
{
    // The mode goes before the path here, while CreateFile puts the path before the access field.
    RecordBuilder* b = CreateRecord(24, 0, 2 * kU32FieldSize + StringFieldSize(path));
    AddU32Field(b, 1010, 7);
    AddU32Field(b, 1001, mode);
    AddStringField(b, 1000, path);
    return Finish(b);
}

inline Bytes CreateFile(const char* path, std::uint32_t access, std::uint32_t disposition)
{
    // Five number fields: 1010, 1001, 1013, 1002 and 1014.
    RecordBuilder* b = CreateRecord(35, 0, 5 * kU32FieldSize + StringFieldSize(path));
    AddU32Field(b, 1010, 7);
    AddStringField(b, 1000, path);
    AddU32Field(b, 1001, access);
    AddU32Field(b, 1013, 3);
    AddU32Field(b, 1002, disposition);
    AddU32Field(b, 1014, 0x80);
    return Finish(b);
}

// Size, close, find next, find close: the handle alone.
inline Bytes Handle(std::uint32_t code, std::uint32_t handle)
{
    RecordBuilder* b = CreateRecord(code, 0, kU32FieldSize);
    AddU32Field(b, 1003, handle);
    return Finish(b);
}

inline Bytes Seek(std::uint32_t file, std::int32_t distance, std::uint32_t method)
{
    RecordBuilder* b = CreateRecord(25, 0, 3 * kU32FieldSize);
    AddU32Field(b, 1003, file);
    // A negative distance travels as its two's complement: -5 becomes 0xFFFFFFFB.
    AddU32Field(b, 1007, static_cast<std::uint32_t>(distance));
    AddU32Field(b, 1008, method);
    return Finish(b);
}

inline Bytes Read(std::uint32_t file, std::uint32_t count)
{
    RecordBuilder* b = CreateRecord(33, 0, 2 * kU32FieldSize);
    AddU32Field(b, 1003, file);
    // The count is sent as given, so a test can ask for more than the sandbox allows.
    AddU32Field(b, 1004, count);
    return Finish(b);
}

// A null data leaves field 2 out, as the library does.
inline Bytes Write(std::uint32_t file, const void* data, std::uint32_t count)
{
    // With null data the hint covers the two number fields only; with 3 bytes it adds a field
    // header and 3. The count field is sent in both cases, so a request can announce bytes that it
    // does not carry.
    const std::uint32_t hint = 2 * kU32FieldSize + (data != nullptr ? kFieldHeaderSize + count : 0);
    RecordBuilder* b = CreateRecord(32, 0, hint);
    AddU32Field(b, 1003, file);
    AddU32Field(b, 1011, count);
    AddField(b, 2, data, count);
    return Finish(b);
}

}  // namespace request

// A reply, read with the same readers the library uses.
struct Reply {
    Bytes bytes;

    // Empty when the reply lacks the field or it does not read as a 32-bit number.
    std::optional<std::uint32_t> U32(std::uint32_t tag) const
    {
        std::uint32_t value = 0;
        if (!ReadFieldU32(FindField(View(bytes), tag), value)) return std::nullopt;
        return value;
    }
    // A reply without field 1 gives 0xDEADBEEF, which cannot be mistaken for 0, 1 or kNone.
    std::uint32_t Result() const { return U32(1).value_or(0xDEADBEEF); }
    std::optional<Bytes> Data() const
    {
        const Field f = FindField(View(bytes), 2);
        if (!f) return std::nullopt;
        // Copied out, so the data may outlive the reply.
        return Bytes(f.data(), f.data() + f.length());
    }
};

// One find entry as the component would see it.
struct Entry {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;

    // Sorts by name alone, while equality compares all three members. Two entries with the same
    // name and different sizes are therefore unequal, yet neither sorts before the other.
    bool operator<(const Entry& o) const { return name < o.name; }
    bool operator==(const Entry& o) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* os)
{
    *os << e.name << " attributes " << e.attributes << " size " << e.size;
}

// Unpacks the record nested in field 2 of a reply. Attributes, both size halves and the name must
// all be present, or nothing is returned, so a half-filled entry never reaches a comparison.
inline std::optional<Entry> EntryOf(const Reply& reply)
{
    const Field f = FindField(View(reply.bytes), 2);
    if (!f) return std::nullopt;
    const RecordView nested = NestedRecord(f);
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    Entry e;
    char name[260];
    if (!ReadFieldU32(FindField(nested, 1001), e.attributes) || !ReadFieldU32(FindField(nested, 1002), high) ||
        !ReadFieldU32(FindField(nested, 1003), low) || !FindField(nested, 1004))
        return std::nullopt;
    CopyFieldText(FindField(nested, 1004), name, sizeof name);
    e.name = name;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    e.size = (std::uint64_t{high} << 32) | low;
    return e;
}

// A missing file reads as "", just like an empty one; use fs::exists where the difference matters.
// Binary mode keeps line ends as they are on disk.
inline std::string ReadWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is in the file when the call returns.
inline void WriteWhole(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A new, empty folder of the system's temporary folder, named prefix and a
// random suffix; only this call made it.
inline fs::path FreshFolder(const std::string& prefix)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another try and is never shared. Other errors throw.
        if (fs::create_directory(folder)) return folder;
    }
    throw std::runtime_error("no fresh folder for " + prefix);
}

// The members are public so that functions outside the class, such as table lambdas handed a
// fixture, can use them.
class SandboxTest : public ::testing::Test {
public:
    void SetUp() override { MakeTree(PathResolution::kKernel); }
    void TearDown() override
    {
        // The sandbox goes first, because files it still holds open could keep Windows from
        // deleting the tree. A failed removal is ignored and does not fail the test.
        sandbox.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // base/root is served; base itself is outside.
    void MakeTree(PathResolution resolution)
    {
        // Call this once per test: a second call overwrites base, and TearDown removes only the
        // last one. The root is created before the sandbox is built over it.
        base = FreshFolder("vemo-sandbox-");
        root = base / "root";
        fs::create_directory(root);
        sandbox = std::make_unique<FileSandbox>(root.string(), resolution);
    }

    // The request code is read from the first four bytes of the record, so the request must not be
    // empty.
    Reply Call(const Bytes& request) { return {sandbox->handle(GetU32(request.data()), View(request))}; }
    std::uint32_t Result(const Bytes& request) { return Call(request).Result(); }

    std::uint32_t Open(const char* path, std::uint32_t access, std::uint32_t disposition)
    {
        return Result(request::CreateFile(path, access, disposition));
    }

    fs::path base;
    fs::path root;
    std::unique_ptr<FileSandbox> sandbox;
};

}  // namespace testing
}  // namespace vemo::service

#endif
