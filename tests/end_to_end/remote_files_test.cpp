// Remote file access end to end: the component's exports, the client
// library, the transport and the stand-in service's sandbox on real files.
#include "service/sandbox/file_sandbox.h"
#include "tests/end_to_end/component_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace vemo::service::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRead = 0x80000000;
constexpr std::uint32_t kWrite = 0x40000000;
constexpr std::uint32_t kCreateAlways = 2;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFailed = 0xFFFFFFFF;

class RemoteFiles : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        base_ = fs::temp_directory_path() / ("vemo-remote-files-" + std::to_string(std::random_device{}()));
        fs::create_directories(base_ / "root");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "secret") << "secret";
        sandbox_ = std::make_unique<FileSandbox>((base_ / "root").string());
        service_.SetFileRequestHandler([this](const ReceivedMessage& m) {
            return std::optional<std::vector<std::uint8_t>>(
                sandbox_->handle(m.code, ViewRecord(m.raw.data(), m.raw.size())));
        });
        ASSERT_NO_FATAL_FAILURE(InitComponent());
        ASSERT_NO_FATAL_FAILURE(Attach("files"));
    }
    void TearDown() override
    {
        ComponentTest::TearDown();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path root() const { return base_ / "root"; }

    fs::path base_;
    std::unique_ptr<FileSandbox> sandbox_;
};

std::vector<char> Pattern(std::size_t size, unsigned seed)
{
    std::vector<char> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Writes bytes in pieces through the service and reads them back.
void RoundTrip(const std::string& path, const std::vector<char>& bytes, std::uint32_t piece)
{
    std::uint32_t file = VemoClientIOCreateFile(0, path.c_str(), kWrite, 0, kCreateAlways, 0x80);
    ASSERT_NE(file, kFailed) << path;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(piece, bytes.size() - at));
        std::uint32_t written = 0;
        ASSERT_EQ(VemoClientIOWriteFile(file, bytes.data() + at, count, &written), 1u);
        ASSERT_EQ(written, count);
    }
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);

    file = VemoClientIOCreateFile(0, path.c_str(), kRead, 0, kOpenExisting, 0x80);
    ASSERT_NE(file, kFailed);
    EXPECT_EQ(VemoClientIOGetFileSize(file), bytes.size());
    std::vector<char> back(bytes.size() + piece);
    std::size_t got = 0;
    for (;;) {
        std::uint32_t read = 0;
        ASSERT_EQ(VemoClientIOReadFile(file, back.data() + got, piece, &read), 1u);
        if (read == 0) break;
        got += read;
        ASSERT_LE(got, bytes.size());
    }
    back.resize(got);
    EXPECT_TRUE(back == bytes) << path;
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);
}

TEST_F(RemoteFiles, ThreeMebibytesInPiecesSeeksAndSizes)
{
    const std::vector<char> bytes = Pattern(3 * 1024 * 1024, 1);
    ASSERT_EQ(VemoClientIOCreateDirectory(0, "data"), 1u);
    ASSERT_NO_FATAL_FAILURE(RoundTrip("data/big.bin", bytes, 64 * 1024));

    std::ifstream disk(root() / "data" / "big.bin", std::ios::binary);
    const std::vector<char> onDisk((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(onDisk == bytes);

    const std::uint32_t file = VemoClientIOCreateFile(0, "data/big.bin", kRead, 0, kOpenExisting, 0x80);
    ASSERT_NE(file, kFailed);
    EXPECT_EQ(VemoClientIOSetFilePointer(file, -10, 2), bytes.size() - 10);
    char tail[16];
    std::uint32_t read = 0;
    EXPECT_EQ(VemoClientIOReadFile(file, tail, sizeof tail, &read), 1u);
    ASSERT_EQ(read, 10u);
    EXPECT_TRUE(std::equal(tail, tail + 10, bytes.end() - 10));
    EXPECT_EQ(VemoClientIOSetFilePointer(file, 100, 0), 100u);
    EXPECT_EQ(VemoClientIOSetFilePointer(file, 28, 1), 128u);
    EXPECT_EQ(VemoClientIOReadFile(file, tail, 4, &read), 1u);
    EXPECT_TRUE(std::equal(tail, tail + 4, bytes.begin() + 128));
    EXPECT_EQ(VemoClientIOSetFilePointer(file, -1, 0), kFailed);
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);
    EXPECT_EQ(VemoClientIOGetFileSize(file), kFailed);
}

TEST_F(RemoteFiles, ListingMatchesTheDirectory)
{
    fs::create_directories(root() / "logs" / "old");
    for (int i = 0; i < 25; ++i) {
        std::ofstream(root() / "logs" / ("day" + std::to_string(i) + ".txt")) << std::string(i * 7, 'x');
    }
    std::ofstream(root() / "logs" / "notes.md") << "n";

    auto list = [](const char* searchPath) {
        std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> seen;
        VemoFindData entry{};
        const std::uint32_t search = VemoClientIOFindFirstFile(0, searchPath, &entry);
        if (search == 0) return seen;
        do {
            seen[entry.fileName] = {entry.fileAttributes, entry.fileSizeLow};
        } while (VemoClientIOFindNextFile(search, &entry) == 1);
        EXPECT_EQ(VemoClientIOFindClose(search), 1u);
        return seen;
    };

    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const auto& e : fs::directory_iterator(root() / "logs")) {
        const bool dir = e.is_directory();
        expected[e.path().filename().string()] = {dir ? 0x10u : 0x80u,
                                                  dir ? 0u : static_cast<std::uint32_t>(e.file_size())};
    }
    EXPECT_EQ(list("logs/*"), expected);

    auto texts = list("logs\\*.txt");
    EXPECT_EQ(texts.size(), 25u);
    EXPECT_EQ(texts.count("notes.md"), 0u);
    EXPECT_EQ(texts["day3.txt"], std::make_pair(0x80u, 21u));
    EXPECT_TRUE(list("logs/*.none").empty());
}

TEST_F(RemoteFiles, EscapesAreRefusedAndServingGoesOn)
{
    fs::create_symlink(base_ / "outside", root() / "link");
    fs::create_symlink(base_ / "outside" / "secret", root() / "secretlink");
    const char* const paths[] = {"../outside/secret", "a/../../outside/secret", "..\\outside\\secret",
                                 "link/secret",        "secretlink",             "/../outside/secret"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kRead, 0, kOpenExisting, 0x80), kFailed);
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kWrite, 0, kCreateAlways, 0x80), kFailed);
        EXPECT_EQ(VemoClientIOCreateDirectory(0, (std::string(path) + "/sub").c_str()), 0u);
        VemoFindData entry{};
        EXPECT_EQ(VemoClientIOFindFirstFile(0, (std::string(path) + "/*").c_str(), &entry), 0u);
    }
    EXPECT_EQ(VemoClientIOFindFirstFile(0, "link/*", nullptr), 0u);
    EXPECT_EQ(VemoClientIOLockFolder(0, "../outside"), 0u);

    // Nothing outside changed, and the service still serves.
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(base_ / "outside")) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"secret"});
    ASSERT_NO_FATAL_FAILURE(RoundTrip("still-serving.txt", Pattern(100, 2), 64));
}

TEST_F(RemoteFiles, ThreadsAtOnceGetTheirOwnReplies)
{
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int round = 0; round < 5; ++round) {
                RoundTrip("thread" + std::to_string(t) + ".bin", Pattern(20000 + t * 1000, t * 10 + round), 4096);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (unsigned t = 0; t < 6; ++t) EXPECT_EQ(fs::file_size(root() / ("thread" + std::to_string(t) + ".bin")), 20000u + t * 1000);
}

}  // namespace
}  // namespace vemo::service::test
