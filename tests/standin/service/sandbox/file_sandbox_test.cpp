/*
 * Sends encoded requests to a FileSandbox and compares the replies with the files really on disk
 * under the served root. A test builds a request, passes it through Call, Result or Open, and
 * reads the failure or value from the reply's fields. Handles link the requests: an open or a
 * first search hands one out, later requests name it, and a close ends it. Several case tables run
 * in order on a single handle, so each row depends on the position left by the rows before it. The
 * search tests compute what they expect from the file system with a matcher of their own.
 */
#include "tests/standin/service/sandbox/sandbox_fixture.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

namespace vemo::service::testing {
namespace {

TEST(FileSandboxRoot, MustBeAnExistingDirectory)
{
    const fs::path missing = fs::temp_directory_path() / "vemo-sandbox-no-such-root";
    EXPECT_THROW(FileSandbox{missing.string()}, std::system_error);

    const fs::path folder = FreshFolder("vemo-sandbox-file-");
    WriteWhole(folder / "plain", "x");
    // A path that exists is not enough: a plain file as the root is refused with the same
    // exception as a missing one.
    EXPECT_THROW(FileSandbox{(folder / "plain").string()}, std::system_error);
    fs::remove_all(folder);
}

// Access, folders and directories: the requests that name a path and open
// nothing.
TEST_F(SandboxTest, AccessAnswersZeroOrAllOnes)
{
    WriteWhole(root / "f.txt", "x");
    fs::create_directory(root / "d");
    struct Case {
        const char* path;
        std::uint32_t mode;
        std::uint32_t expected;
    };
    // Modes 0, 2, 4 and 6 are answered by whether the path exists here; a mode with any other bit
    // is refused even for an existing file. The paths show that both slashes separate, that an
    // empty path is the root and that ".." is resolved inside it.
    const Case cases[] = {
        {"f.txt", 0, 0},
        {"f.txt", 2, 0},
        {"f.txt", 4, 0},
        {"f.txt", 6, 0},
        {"d", 0, 0},
        {"d\\", 4, 0},
        {"", 0, 0},
        {"/f.txt", 0, 0},
        {"d\\..\\f.txt", 0, 0},
        {"missing", 0, kNone},
        {"missing", 4, kNone},
        {"d/f.txt", 0, kNone},
        {"f.txt", 1, kNone},
        {"f.txt", 3, kNone},
        {"f.txt", 7, kNone},
        {"f.txt", 0x80000000, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Result(request::Access(c.path, c.mode)), c.expected) << c.path << " mode " << c.mode;
    }
}

TEST_F(SandboxTest, CreateDirectoryMakesOneLevel)
{
    WriteWhole(root / "f.txt", "x");
    EXPECT_EQ(Result(request::Path(56, "new")), 1u);
    EXPECT_TRUE(fs::is_directory(root / "new"));
    EXPECT_EQ(Result(request::Path(56, "new\\inner")), 1u);
    EXPECT_TRUE(fs::is_directory(root / "new" / "inner"));

    EXPECT_EQ(Result(request::Path(56, "new")), 0u) << "exists already";
    // Only the last level is ever made. A missing parent is a failure, and the check at the end
    // shows that the parent was not created on the way.
    EXPECT_EQ(Result(request::Path(56, "absent/inner")), 0u);
    EXPECT_EQ(Result(request::Path(56, "f.txt/inner")), 0u);
    EXPECT_EQ(Result(request::Path(56, "")), 0u) << "the root";
    // A null path makes a request without a path field, which fails in the same way as a bad path.
    EXPECT_EQ(Result(request::Path(56, nullptr)), 0u);
    EXPECT_FALSE(fs::exists(root / "absent"));
}

TEST_F(SandboxTest, FolderLocksAreTheServersOwn)
{
    fs::create_directory(root / "d");
    fs::create_directory(root / "gone");
    WriteWhole(root / "f.txt", "x");

    EXPECT_EQ(Result(request::Path(57, "d")), 1u);
    EXPECT_EQ(Result(request::Path(57, "d")), 0u) << "locked already";
    EXPECT_EQ(Result(request::Path(57, "\\d\\")), 0u) << "the same folder, written otherwise";
    EXPECT_EQ(Result(request::Path(57, "./d/x/..")), 0u);
    // The lock was taken as "d" and is released as "/d", so it belongs to the folder and not to
    // the spelling of its path.
    EXPECT_EQ(Result(request::Path(58, "/d")), 1u);
    EXPECT_EQ(Result(request::Path(58, "d")), 0u) << "not locked any more";
    EXPECT_EQ(Result(request::Path(57, "d")), 1u) << "free again";

    EXPECT_EQ(Result(request::Path(57, "absent")), 0u);
    EXPECT_EQ(Result(request::Path(57, "f.txt")), 0u) << "not a folder";
    EXPECT_EQ(Result(request::Path(58, "absent")), 0u);

    EXPECT_EQ(Result(request::Path(57, "gone")), 1u);
    // Taking a lock needs an existing folder, but releasing one depends only on the lock being
    // held.
    fs::remove(root / "gone");
    EXPECT_EQ(Result(request::Path(58, "gone")), 1u) << "a folder removed while locked can be unlocked";
}

// Opening files.
TEST_F(SandboxTest, CreationDispositions)
{
    struct Case {
        std::uint32_t disposition;
        bool exists;
        bool opens;
        const char* contentAfter;  // null: no file afterwards
    };
    // Each disposition runs with and without a file. On "old", kCreateNew fails and leaves the
    // content, kCreateAlways opens and empties it, and kOpenAlways opens and keeps it. The values
    // 0 and 6 lie outside the known ones and must neither open nor create anything.
    const Case cases[] = {
        {kCreateNew, false, true, ""},
        {kCreateNew, true, false, "old"},
        {kCreateAlways, false, true, ""},
        {kCreateAlways, true, true, ""},
        {kOpenExisting, false, false, nullptr},
        {kOpenExisting, true, true, "old"},
        {kOpenAlways, false, true, ""},
        {kOpenAlways, true, true, "old"},
        {kTruncateExisting, false, false, nullptr},
        {kTruncateExisting, true, true, ""},
        {0, true, false, "old"},
        {6, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << (c.exists ? " on a file" : " on none"));
        const fs::path file = root / "f.txt";
        // Clears what the previous case left behind; removing a file that is not there is no
        // error.
        fs::remove(file);
        if (c.exists) WriteWhole(file, "old");
        const std::uint32_t handle = Open("f.txt", kReadWrite, c.disposition);
        EXPECT_EQ(handle != kNone, c.opens);
        if (c.contentAfter == nullptr) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            // Read while the handle is still open, so the emptying must have happened at the
            // opening and not at the close.
            EXPECT_EQ(ReadWhole(file), c.contentAfter);
        }
        if (handle != kNone) {
            // 0 is what a failed search answers in place of a handle, so no open file may get it.
            EXPECT_NE(handle, 0u);
            EXPECT_EQ(Result(request::Handle(34, handle)), 1u);
        }
    }
}

TEST_F(SandboxTest, DesiredAccessIsEnforced)
{
    WriteWhole(root / "f.txt", "hello");
    // Three handles on one file at the same time, so each refusal below comes from the handle's
    // own access and not from the file.
    const std::uint32_t reader = Open("f.txt", kRead, kOpenExisting);
    const std::uint32_t writer = Open("f.txt", kWrite, kOpenExisting);
    const std::uint32_t neither = Open("f.txt", 0, kOpenExisting);
    ASSERT_NE(reader, kNone);
    ASSERT_NE(writer, kNone);
    ASSERT_NE(neither, kNone);

    // A refused write still reports its count of written bytes, as 0, so the caller need not
    // guess.
    const Reply refusedWrite = Call(request::Write(reader, "XY", 2));
    EXPECT_EQ(refusedWrite.Result(), 0u);
    EXPECT_EQ(refusedWrite.U32(1012), 0u);
    EXPECT_EQ(Call(request::Read(writer, 5)).Result(), 0u);
    EXPECT_EQ(Call(request::Read(neither, 5)).Result(), 0u);
    EXPECT_EQ(Call(request::Write(neither, "XY", 2)).Result(), 0u);
    EXPECT_EQ(Result(request::Handle(40, neither)), 5u) << "the size needs no access";
    EXPECT_EQ(ReadWhole(root / "f.txt"), "hello");

    EXPECT_EQ(Open("f.txt", kRead, kTruncateExisting), kNone) << "truncating needs write access";
    EXPECT_EQ(ReadWhole(root / "f.txt"), "hello");

    const Reply read = Call(request::Read(reader, 5));
    EXPECT_EQ(read.Result(), 1u);
    EXPECT_EQ(read.Data(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    // The byte lands at the start and turns "hello" into "Jello", because each handle has its own
    // position and the reader's five bytes did not move the writer.
    const Reply written = Call(request::Write(writer, "J", 1));
    EXPECT_EQ(written.Result(), 1u);
    EXPECT_EQ(written.U32(1012), 1u);
    EXPECT_EQ(ReadWhole(root / "f.txt"), "Jello");
}

TEST_F(SandboxTest, OnlyPlainFilesOpen)
{
    fs::create_directory(root / "d");
    EXPECT_EQ(Open("d", kRead, kOpenExisting), kNone);
    EXPECT_EQ(Open("d/", kRead, kOpenAlways), kNone);
    EXPECT_EQ(Open("", kRead, kOpenExisting), kNone);
    EXPECT_EQ(Open(nullptr, kRead, kOpenAlways), kNone);
}

TEST_F(SandboxTest, LeadingSeparatorMeansTheRoot)
{
    fs::create_directories(root / "etc");
    // The content is a marker: reading "inside" proves that the file under the root was opened and
    // not the system's own.
    WriteWhole(root / "etc" / "passwd", "inside");
    const std::uint32_t handle = Open("/etc/passwd", kRead, kOpenExisting);
    ASSERT_NE(handle, kNone);
    EXPECT_EQ(Call(request::Read(handle, 100)).Data(), (Bytes{'i', 'n', 's', 'i', 'd', 'e'}));
}

// Data: written and read back in the pieces a component uses.
Bytes Pattern(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    // Unsigned arithmetic wraps, so the same seed gives the same bytes on every run.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat quickly. The lowest
        // byte would repeat every 256 steps and make every 64 KiB piece alike, which would hide
        // pieces that were swapped.
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

TEST_F(SandboxTest, ThreeMebibytesInPiecesRoundTrip)
{
    constexpr std::uint32_t kPiece = 64 * 1024;
    constexpr std::size_t kSize = 3 * 1024 * 1024;
    const Bytes content = Pattern(kSize, 1);
    const std::uint32_t file = Open("logs.bin", kReadWrite, kCreateAlways);
    ASSERT_NE(file, kNone);
    // No seek is made between the 48 writes; each must continue where the one before it ended.
    for (std::size_t at = 0; at < kSize; at += kPiece) {
        const Reply reply = Call(request::Write(file, content.data() + at, kPiece));
        ASSERT_EQ(reply.Result(), 1u) << at;
        ASSERT_EQ(reply.U32(1012), kPiece) << at;
    }
    EXPECT_EQ(Result(request::Handle(40, file)), kSize);
    EXPECT_EQ(fs::file_size(root / "logs.bin"), kSize);

    // The writes left the position at the end, so without this the first read would return
    // nothing.
    EXPECT_EQ(Result(request::Seek(file, 0, 0)), 0u);
    Bytes back;
    for (;;) {
        // Reads 66,536 bytes at a time so that reads and writes do not share boundaries. That
        // makes 47 full reads, one of 18,536 bytes and an empty one that marks the end.
        const Reply reply = Call(request::Read(file, kPiece + 1000));
        ASSERT_EQ(reply.Result(), 1u);
        const std::optional<Bytes> data = reply.Data();
        ASSERT_TRUE(data.has_value()) << "even the read at the end carries field 2";
        if (data->empty()) break;
        back.insert(back.end(), data->begin(), data->end());
        // Ends the loop if the sandbox keeps returning data beyond what was written.
        ASSERT_LE(back.size(), kSize);
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(back == content) << "the bytes read back differ from those written";
    EXPECT_EQ(Result(request::Handle(34, file)), 1u);
}

TEST_F(SandboxTest, SeekFromEachOrigin)
{
    const Bytes content = Pattern(1000, 2);
    WriteWhole(root / "f.bin", std::string(content.begin(), content.end()));
    const std::uint32_t file = Open("f.bin", kRead, kOpenExisting);
    ASSERT_NE(file, kNone);
    struct Case {
        std::int32_t distance;
        std::uint32_t method;
        std::uint32_t expected;  // kNone: refused, position kept
    };
    // The rows build on each other. After -10 from the end the position is 990, so -991 from there
    // would be -1 and is refused. Going past the end is allowed, as 5 from the end gives 1005. The
    // last row adds 0x7FFFFFFF to 7 and gets 0x80000006, so positions are not limited to the
    // signed range.
    const Case cases[] = {
        {100, 0, 100}, {-50, 1, 50},      {-10, 2, 990}, {0, 1, 990},   {-991, 1, kNone}, {-1, 0, kNone},
        {-1000, 2, 0}, {-1001, 2, kNone}, {5, 2, 1005},  {0, 3, kNone}, {7, 0, 7},        {0x7FFFFFFF, 1, 0x80000006},
    };
    std::uint32_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << " from " << c.method);
        EXPECT_EQ(Result(request::Seek(file, c.distance, c.method)), c.expected);
        if (c.expected != kNone) position = c.expected;
        // A seek of 0 from the current position only reports it, which shows that a refused seek
        // moved nothing.
        EXPECT_EQ(Result(request::Seek(file, 0, 1)), position);
    }

    EXPECT_EQ(Result(request::Seek(file, 123, 0)), 123u);
    EXPECT_EQ(Call(request::Read(file, 2)).Data(), (Bytes{content[123], content[124]}));
    EXPECT_EQ(Result(request::Seek(file, 2000, 0)), 2000u);
    // Reading beyond the end is a success with an empty data field, not a failure.
    const Reply pastEnd = Call(request::Read(file, 10));
    EXPECT_EQ(pastEnd.Result(), 1u);
    EXPECT_EQ(pastEnd.Data(), Bytes{});
}

TEST_F(SandboxTest, SizesAndPositionsStopShortOfAllOnes)
{
    // Sparse: no disk is used.
    fs::path file = root / "sparse.bin";
    WriteWhole(file, "");
    // The largest size that can be told: one more byte would be 0xFFFFFFFF, the value that means
    // failure.
    fs::resize_file(file, 0xFFFFFFFEull);
    const std::uint32_t handle = Open("sparse.bin", kRead, kOpenExisting);
    ASSERT_NE(handle, kNone);
    EXPECT_EQ(Result(request::Handle(40, handle)), 0xFFFFFFFEu);
    EXPECT_EQ(Result(request::Seek(handle, 0, 2)), 0xFFFFFFFEu);
    EXPECT_EQ(Result(request::Seek(handle, 1, 1)), kNone) << "0xFFFFFFFF would read as the failure";

    // The file grows under the open handle, and the size request notices, so the size is taken
    // afresh each time.
    fs::resize_file(file, 0xFFFFFFFFull);
    EXPECT_EQ(Result(request::Handle(40, handle)), kNone);
    // The size itself can no longer be reported, but a seek relative to it can, because the
    // resulting position is 0xFFFFFFFE.
    EXPECT_EQ(Result(request::Seek(handle, -1, 2)), 0xFFFFFFFEu);
}

TEST_F(SandboxTest, ReadCountBoundary)
{
    WriteWhole(root / "f.txt", "abc");
    const std::uint32_t file = Open("f.txt", kRead, kOpenExisting);
    ASSERT_NE(file, kNone);

    // The limit applies to the count asked for, even though the file holds only three bytes.
    EXPECT_EQ(Call(request::Read(file, FileSandbox::kMaxReadBytes + 1)).Result(), 0u);
    EXPECT_EQ(Call(request::Read(file, 0xFFFFFFFF)).Result(), 0u);
    // The refused reads did not move the position, so this one still starts at 'a'. It returns
    // what is there and not the full count.
    const Reply most = Call(request::Read(file, FileSandbox::kMaxReadBytes));
    EXPECT_EQ(most.Result(), 1u);
    EXPECT_EQ(most.Data(), (Bytes{'a', 'b', 'c'}));

    EXPECT_EQ(Result(request::Seek(file, 0, 0)), 0u);
    // A count of 0 succeeds with an empty data field, although there are bytes left to read.
    const Reply none = Call(request::Read(file, 0));
    EXPECT_EQ(none.Result(), 1u);
    EXPECT_EQ(none.Data(), Bytes{});
}

TEST_F(SandboxTest, WriteTakesOnlyBytesThatCame)
{
    const std::uint32_t file = Open("f.txt", kReadWrite, kCreateNew);
    ASSERT_NE(file, kNone);
    struct Case {
        const char* data;  // null: no field 2
        std::uint32_t fieldBytes;
        std::uint32_t count;
        std::uint32_t result;
        std::uint32_t written;
    };
    const Case cases[] = {
        {nullptr, 0, 5, 0, 0},   // nothing to write from
        {"abcde", 5, 10, 0, 0},  // a count beyond the data
        {"abcde", 5, 3, 1, 3},   // a count short of it: that many
        {"", 0, 0, 1, 0},       {"XY", 2, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // Built field by field, because the count and the length of the data must be able to
        // disagree here.
        RecordBuilder* b = CreateRecord(32, 0, 0);
        AddU32Field(b, 1003, file);
        AddU32Field(b, 1011, c.count);
        AddField(b, 2, c.data, c.fieldBytes);
        const Reply reply = Call(Finish(b));
        EXPECT_EQ(reply.Result(), c.result) << c.count;
        EXPECT_EQ(reply.U32(1012), c.written) << c.count;
    }
    // Only the rows that wrote 3 and 2 bytes left a trace, one after the other, so the refused and
    // empty writes did not move the position.
    EXPECT_EQ(ReadWhole(root / "f.txt"), "abcXY");
}

// Handles.
TEST_F(SandboxTest, HandlesAreCheckedByKind)
{
    WriteWhole(root / "f.txt", "x");
    const std::uint32_t file = Open("f.txt", kRead, kOpenExisting);
    const std::uint32_t search = Call(request::Path(37, "*")).U32(1003).value_or(0);
    ASSERT_NE(file, kNone);
    ASSERT_NE(search, 0u);
    EXPECT_NE(file, search);

    struct Case {
        Bytes request;
        std::uint32_t failure;
    };
    // Tries zero, a number never given out, the failure value and a live handle of the other kind.
    for (std::uint32_t unknown : {0u, 999u, kNone, search}) {
        SCOPED_TRACE(unknown);
        // Size and seek fail with all ones because 0 is a valid size and position; read, write and
        // close fail with 0 because they answer 1 on success.
        const Case fileRequests[] = {
            {request::Handle(40, unknown), kNone}, {request::Seek(unknown, 0, 0), kNone},
            {request::Read(unknown, 1), 0},        {request::Write(unknown, "x", 1), 0},
            {request::Handle(34, unknown), 0},
        };
        for (const Case& c : fileRequests) EXPECT_EQ(Result(c.request), c.failure);
    }
    for (std::uint32_t unknown : {0u, 999u, kNone, file}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(Result(request::Handle(38, unknown)), 0u);
        EXPECT_EQ(Result(request::Handle(39, unknown)), 0u);
    }

    // Both handles are still open, although the loops above tried to close each with the other
    // kind's request.
    EXPECT_EQ(Result(request::Handle(34, file)), 1u);
    EXPECT_EQ(Result(request::Handle(34, file)), 0u) << "closed already";
    EXPECT_EQ(Result(request::Handle(40, file)), kNone);
    EXPECT_EQ(Result(request::Handle(39, search)), 1u);
    EXPECT_EQ(Result(request::Handle(39, search)), 0u);
    EXPECT_NE(Open("f.txt", kRead, kOpenExisting), file) << "a closed handle is not given out again soon";
}

TEST_F(SandboxTest, OpenHandlesAreBounded)
{
    WriteWhole(root / "f.txt", "x");
    std::set<std::uint32_t> handles;
    for (std::size_t i = 0; i < FileSandbox::kMaxOpenHandles; ++i) {
        const std::uint32_t handle = Open("f.txt", kRead, kOpenExisting);
        ASSERT_NE(handle, kNone) << i;
        // A set, so its size after the loop shows that no handle was given out twice.
        handles.insert(handle);
    }
    EXPECT_EQ(handles.size(), FileSandbox::kMaxOpenHandles);
    EXPECT_EQ(Open("f.txt", kRead, kOpenExisting), kNone);
    // Searches draw on the same limit as files, so a search is refused while open files fill it.
    EXPECT_EQ(Call(request::Path(37, "*")).U32(1003), 0u);

    ASSERT_EQ(Result(request::Handle(34, *handles.begin())), 1u);
    EXPECT_NE(Open("f.txt", kRead, kOpenExisting), kNone);
}

// Whether name matches pattern, '*' any run and '?' any one character,
// case counting: what the tests expect, apart from the sandbox's own matcher.
bool Glob(std::string_view pattern, std::string_view name)
{
    // An exhausted pattern matches only an exhausted name, so "a" does not match "a.txt".
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        // Lets the star take 0 characters up to the whole rest. For "*.txt" on "a.txt" it succeeds
        // after one, when ".txt" is left on both sides; on "x.txt.bak" no length works.
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (Glob(pattern.substr(1), name.substr(skip))) return true;
        }
        return false;
    }
    if (name.empty() || (pattern[0] != '?' && pattern[0] != name[0])) return false;
    return Glob(pattern.substr(1), name.substr(1));
}

// Directory search.
class SearchTest : public SandboxTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because root is used on the next line.
        SandboxTest::SetUp();
        const fs::path logs = root / "logs";
        fs::create_directories(logs / "sub");
        WriteWhole(logs / "a.txt", "abc");
        WriteWhole(logs / "b.txt", std::string(70000, 'b'));
        WriteWhole(logs / "c.log", "");
        WriteWhole(logs / ".hidden.txt", "h");
        WriteWhole(logs / "x.txt.bak", "bak");
        WriteWhole(logs / "huge.txt", "");
        // A sparse file whose size is 5 times 2^32 plus 7, so it comes out right only if both the
        // high and the low half are reported.
        fs::resize_file(logs / "huge.txt", (std::uint64_t{5} << 32) + 7);
        WriteWhole(root / "top.txt", "t");
    }

    // What the file system says the search should find.
    std::vector<Entry> Expected(const fs::path& directory, const char* pattern)
    {
        std::vector<Entry> expected;
        for (const fs::directory_entry& e : fs::directory_iterator(directory)) {
            const std::string name = e.path().filename().string();
            if (!Glob(pattern, name)) continue;
            // Looks at the entry itself and not at what a link points to.
            const fs::file_status status = fs::symlink_status(e.path());
            // 0x10 marks a directory and 0x80 anything else. The size stays 0 except for regular
            // files.
            Entry entry{name, fs::is_directory(status) ? 0x10u : 0x80u, 0};
            if (fs::is_regular_file(status)) entry.size = fs::file_size(e.path());
            expected.push_back(entry);
        }
        // Neither the file system nor the sandbox promises an order, so both lists are sorted
        // before they are compared.
        std::sort(expected.begin(), expected.end());
        return expected;
    }

    // Everything a search finds, first to last, then closed.
    std::vector<Entry> Search(const char* path)
    {
        std::vector<Entry> found;
        const Reply first = Call(request::Path(37, path));
        const std::uint32_t handle = first.U32(1003).value_or(0xDEADBEEF);
        if (handle == 0) {
            EXPECT_FALSE(first.Data().has_value());
            return found;
        }
        // The first reply brings both the handle and the first entry, so that entry is collected
        // before asking for the next.
        std::optional<Entry> entry = EntryOf(first);
        EXPECT_TRUE(entry.has_value());
        while (entry) {
            found.push_back(*entry);
            const Reply next = Call(request::Handle(38, handle));
            if (next.Result() == 0) break;
            EXPECT_EQ(next.Result(), 1u);
            entry = EntryOf(next);
            EXPECT_TRUE(entry.has_value());
        }
        // The loop has normally run to the end by now; asking again must give the same answer and
        // not start over.
        EXPECT_EQ(Result(request::Handle(38, handle)), 0u) << "the end stays the end";
        EXPECT_EQ(Result(request::Handle(39, handle)), 1u);
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(SearchTest, ListsWhatTheDirectoryHolds)
{
    struct Case {
        const char* searchPath;
        const char* directory;
        const char* pattern;
    };
    // Only the last part of the path is a pattern. Without wildcards it names one entry, so
    // "logs/sub" finds the directory itself and not its content. "*.TXT" matches nothing here,
    // since case counts, and both sides are then empty.
    const Case cases[] = {
        {"logs/*", "logs", "*"},
        {"logs/*.txt", "logs", "*.txt"},
        {"logs\\?.log", "logs", "?.log"},
        {"/logs/a*", "logs", "a*"},
        {"logs/*.TXT", "logs", "*.TXT"},
        {"logs/sub", "logs", "sub"},
        {"*", "", "*"},
        {"*.txt", "", "*.txt"},
        {"logs/../logs/./*.bak", "logs", "*.bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchPath);
        EXPECT_EQ(Search(c.searchPath), Expected(root / c.directory, c.pattern));
    }
}

TEST_F(SearchTest, EntriesTellSizesAndKinds)
{
    const std::vector<Entry> found = Search("logs/*");
    // Written out by hand, so an error shared by the sandbox and the file system walk in Expected
    // would still show. The order is the sorted one that Search returns.
    const std::vector<Entry> expected = {
        {".hidden.txt", 0x80, 1},
        {"a.txt", 0x80, 3},
        {"b.txt", 0x80, 70000},
        {"c.log", 0x80, 0},
        {"huge.txt", 0x80, (std::uint64_t{5} << 32) + 7},
        {"sub", 0x10, 0},
        {"x.txt.bak", 0x80, 3},
    };
    EXPECT_EQ(found, expected) << "no '.' or '..'";
}

TEST_F(SearchTest, SearchesThatFindNothingFail)
{
    // Covers no match, a missing directory, an empty pattern, a file used as a directory, and dot
    // names in the pattern's place. None of them leaves a handle to close.
    for (const char* path : {"logs/*.none", "absent/*", "logs/", "", "logs/a.txt/*", "logs/..", "logs/."}) {
        SCOPED_TRACE(path);
        const Reply reply = Call(request::Path(37, path));
        EXPECT_EQ(reply.U32(1003), 0u);
        EXPECT_FALSE(reply.Data().has_value());
    }
    EXPECT_EQ(Call(request::Path(37, nullptr)).U32(1003), 0u);
}

// Replies to requests that lack their fields, and to codes no one knows.
TEST_F(SandboxTest, MalformedRequestsGetTheFailureReply)
{
    struct Case {
        std::uint32_t code;
        std::uint32_t tag;
        std::uint32_t failure;
    };
    // What failure looks like depends on the request: 24, 25, 35 and 40 answer all ones, 37
    // answers 0 in field 1003, and the others, unknown codes included, answer 0 in field 1.
    const Case cases[] = {
        {24, 1, kNone}, {25, 1, kNone}, {32, 1, 0}, {33, 1, 0},     {34, 1, 0},         {35, 1, kNone},
        {37, 1003, 0},  {38, 1, 0},     {39, 1, 0}, {40, 1, kNone}, {56, 1, 0},         {57, 1, 0},
        {58, 1, 0},     {0, 1, 0},      {36, 1, 0}, {59, 1, 0},     {0xFF110001, 1, 0},
    };
    const Bytes empty = Finish(CreateRecord(0, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Reply{sandbox->handle(c.code, View(empty))}.U32(c.tag), c.failure);
        // The same holds for a view with no record behind it, not just for a record without
        // fields.
        EXPECT_EQ(Reply{sandbox->handle(c.code, RecordView{})}.U32(c.tag), c.failure);
    }

    // Fields too short for their value are as good as missing.
    RecordBuilder* b = CreateRecord(24, 0, 0);
    AddU32Field(b, 1010, 7);
    // Two bytes where a 32-bit value needs four; the field is present, but no value can be read
    // from it.
    AddField(b, 1001, "\0\0", 2);
    AddStringField(b, 1000, "");
    EXPECT_EQ(Result(Finish(b)), kNone);
}

TEST(FileSandboxDescribe, TellsTheRequestInOneLine)
{
    struct Case {
        Bytes request;
        const char* text;
    };
    // Distances are shown as signed numbers. Control bytes and quotes inside a path are written as
    // hex escapes, so a path can neither break the line nor end its quotes early, while a
    // backslash stays as it is.
    const Case cases[] = {
        {request::Read(3, 65536), "read file 3: 65536 bytes"},
        {request::Write(4, "abc", 3), "write file 4: 3 bytes"},
        {request::Seek(5, -2, 2), "seek file 5: -2 from end"},
        {request::CreateFile("logs\\a.txt", kRead, kOpenExisting),
         "open file \"logs\\a.txt\" access 0x80000000 disposition 3"},
        {request::Access("a", 6), "access \"a\" mode 6"},
        {request::Path(37, "logs/*.txt"), "find first \"logs/*.txt\""},
        {request::Handle(38, 9), "find next 9"},
        {request::Path(57, nullptr), "lock folder (no path)"},
        {request::RawPath(56, std::string("a\0\x1b[2J\"", 7)), "create directory \"a\\x00\\x1B[2J\\x22\""},
        {request::Handle(40, 1), "size of file 1"},
    };
    for (const Case& c : cases) {
        // The request code is the first word of the record, so it is read back from there.
        EXPECT_EQ(FileSandbox::describe(GetU32(c.request.data()), View(c.request)), c.text);
    }
    // Missing fields are shown as question marks, so even an empty request can be described.
    EXPECT_EQ(FileSandbox::describe(33, RecordView{}), "read file ?: ? bytes");
    EXPECT_EQ(FileSandbox::describe(99, RecordView{}), "unknown request 99");
    const Bytes longPath = request::Path(58, std::string(500, 'p').c_str());
    // Of the 500 characters 120 are kept, and the dots follow the closing quote, so they cannot be
    // mistaken for part of the path.
    EXPECT_EQ(FileSandbox::describe(58, View(longPath)), "unlock folder \"" + std::string(120, 'p') + "\"...");
}

}  // namespace
}  // namespace vemo::service::testing
