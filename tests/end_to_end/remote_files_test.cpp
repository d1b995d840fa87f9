// Remote file access end to end: the component's exports, the client
// library, the transport and the stand-in service's sandbox on real files.
#include "tests/end_to_end/remote_files_fixture.h"

#include <map>
#include <thread>

namespace vemo::service::test {
namespace {

TEST_F(RemoteFiles, ThreeMebibytesInPiecesSeeksAndSizes)
{
    // 3 MiB in pieces of 64 KiB make 48 full writes.
    const std::vector<char> bytes = Pattern(3 * 1024 * 1024, 1);
    ASSERT_EQ(VemoClientIOCreateDirectory(0, "data"), 1u);
    ASSERT_NO_FATAL_FAILURE(RoundTrip("data/big.bin", bytes, 64 * 1024));

    // Read straight from disk, since a round trip alone would also pass if writing and reading
    // changed the bytes in ways that cancel out.
    std::ifstream disk(root() / "data" / "big.bin", std::ios::binary);
    const std::vector<char> onDisk((std::istreambuf_iterator<char>(disk)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(onDisk == bytes);

    const std::uint32_t file = VemoClientIOCreateFile(0, "data/big.bin", kRead, 0, kOpenExisting, 0x80);
    ASSERT_NE(file, kFailed);
    // Method 2 counts from the end, so the new position is 3145728 - 10 = 3145718. Method 0 below
    // counts from the start and method 1 from the current position.
    EXPECT_EQ(VemoClientIOSetFilePointer(file, -10, 2), bytes.size() - 10);
    char tail[16];
    std::uint32_t read = 0;
    EXPECT_EQ(VemoClientIOReadFile(file, tail, sizeof tail, &read), 1u);
    // 16 bytes are asked for but 10 remain: a short read at the end is a success.
    ASSERT_EQ(read, 10u);
    EXPECT_TRUE(std::equal(tail, tail + 10, bytes.end() - 10));
    EXPECT_EQ(VemoClientIOSetFilePointer(file, 100, 0), 100u);
    // 28 on from 100 gives 128, which the next read confirms by content.
    EXPECT_EQ(VemoClientIOSetFilePointer(file, 28, 1), 128u);
    EXPECT_EQ(VemoClientIOReadFile(file, tail, 4, &read), 1u);
    EXPECT_TRUE(std::equal(tail, tail + 4, bytes.begin() + 128));
    // A position before the start of the file is refused.
    EXPECT_EQ(VemoClientIOSetFilePointer(file, -1, 0), kFailed);
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);
    // A closed handle no longer answers, and the failure value is the one a failed open gives.
    EXPECT_EQ(VemoClientIOGetFileSize(file), kFailed);
}

TEST_F(RemoteFiles, ListingMatchesTheDirectory)
{
    fs::create_directories(root() / "logs" / "old");
    for (int i = 0; i < 25; ++i) {
        // The sizes differ by file, from 0 bytes for day0 to 168 for day24, so an entry paired
        // with another file's size shows.
        std::ofstream(root() / "logs" / ("day" + std::to_string(i) + ".txt")) << std::string(i * 7, 'x');
    }
    std::ofstream(root() / "logs" / "notes.md") << "n";

    // Collects a whole search into a map by name, so the order in which the service lists entries
    // does not matter. A first call that returns 0 gives an empty map and leaves no search to
    // close.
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
    // The expectation comes from the disk itself. The iterator skips "." and "..", so the
    // service's listing must not hold them either. Folders count as size 0 with attribute 0x10,
    // files have 0x80.
    for (const auto& e : fs::directory_iterator(root() / "logs")) {
        const bool dir = e.is_directory();
        expected[e.path().filename().string()] = {dir ? 0x10u : 0x80u,
                                                  dir ? 0u : static_cast<std::uint32_t>(e.file_size())};
    }
    EXPECT_EQ(list("logs/*"), expected);

    // A backslash separates folders as a slash does, and the pattern leaves out both notes.md and
    // the folder old.
    auto texts = list("logs\\*.txt");
    EXPECT_EQ(texts.size(), 25u);
    EXPECT_EQ(texts.count("notes.md"), 0u);
    // 3 * 7 = 21 bytes.
    EXPECT_EQ(texts["day3.txt"], std::make_pair(0x80u, 21u));
    EXPECT_TRUE(list("logs/*.none").empty());
}

TEST_F(RemoteFiles, EscapesAreRefusedAndServingGoesOn)
{
    // Upward steps at the start, behind a folder that does not exist, with backslashes, and after
    // a leading slash.
    const char* const paths[] = {"../outside/secret", "a/../../outside/secret", "..\\outside\\secret",
                                 "/../outside/secret"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kRead, 0, kOpenExisting, 0x80), kFailed);
        // kCreateAlways would make or empty a file if the path got through, which the listing of
        // outside below helps to show.
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kWrite, 0, kCreateAlways, 0x80), kFailed);
        EXPECT_EQ(VemoClientIOCreateDirectory(0, (std::string(path) + "/sub").c_str()), 0u);
        VemoFindData entry{};
        EXPECT_EQ(VemoClientIOFindFirstFile(0, (std::string(path) + "/*").c_str(), &entry), 0u);
    }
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
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int round = 0; round < 5; ++round) {
                // Each thread has its own file, and seed and length depend on t, so a reply
                // delivered to the wrong thread shows as a mismatch. A failed ASSERT leaves
                // RoundTrip only, and the thread goes on with its next round.
                RoundTrip("thread" + std::to_string(t) + ".bin", Pattern(20000 + t * 1000, t * 10 + round), 4096);
            }
        });
    }
    // The sizes on disk are final only after all threads have ended.
    for (std::thread& thread : threads) thread.join();
    for (unsigned t = 0; t < 6; ++t)
        EXPECT_EQ(fs::file_size(root() / ("thread" + std::to_string(t) + ".bin")), 20000u + t * 1000);
}

}  // namespace
}  // namespace vemo::service::test
