// Remote file access end to end: a component attached to the stand-in
// service, which serves its file requests from a sandbox on real files.
#ifndef VEMO_TESTS_SERVICE_REMOTE_FILES_FIXTURE_H
#define VEMO_TESTS_SERVICE_REMOTE_FILES_FIXTURE_H

#include "standin/service/sandbox/file_sandbox.h"
#include "tests/end_to_end/component_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vemo::service::test {

namespace fs = std::filesystem;

constexpr std::uint32_t kRead = 0x80000000;
constexpr std::uint32_t kWrite = 0x40000000;
constexpr std::uint32_t kCreateAlways = 2;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFailed = 0xFFFFFFFF;

// A component attached to the service, whose file requests are served from
// base/root; base/outside is out of reach.
class RemoteFiles : public ComponentTest {
protected:
    // The folders and the file handler are in place before Attach, so the sandbox can answer from
    // the first request on.
    void SetUp() override
    {
        ComponentTest::SetUp();
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        base_ = fs::temp_directory_path() / ("vemo-remote-files-" + std::to_string(std::random_device{}()));
        fs::create_directories(base_ / "root");
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "secret") << "secret";
        sandbox_ = std::make_unique<FileSandbox>((base_ / "root").string());
        // The view points into m.block, so it is good only while this call runs; the reply is
        // returned as bytes of its own.
        service_.setFileRequestHandler([this](const ReceivedMessage& m) {
            return std::optional<std::vector<std::uint8_t>>(
                sandbox_->handle(m.code, ViewRecord(m.block.data(), m.block.size())));
        });
        ASSERT_NO_FATAL_FAILURE(InitComponent());
        ASSERT_NO_FATAL_FAILURE(Attach("files"));
    }
    // The base is torn down first, while the sandbox and its folder still exist for a request that
    // is still being served.
    void TearDown() override
    {
        ComponentTest::TearDown();
        // With an error code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path root() const { return base_ / "root"; }

    fs::path base_;
    std::unique_ptr<FileSandbox> sandbox_;
};

// The same size and seed give the same bytes on each run, with unsigned arithmetic wrapping at 32
// bits. Seed 0 starts at x = 1, the first step gives 0x41C67EA6, and the first byte is 0x41.
inline std::vector<char> Pattern(std::size_t size, unsigned seed)
{
    std::vector<char> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Writes bytes in pieces through the service and reads them back.
inline void RoundTrip(const std::string& path, const std::vector<char>& bytes, std::uint32_t piece)
{
    std::uint32_t file = VemoClientIOCreateFile(0, path.c_str(), kWrite, 0, kCreateAlways, 0x80);
    ASSERT_NE(file, kFailed) << path;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 100 bytes in pieces of 64 go out as 64 and 36.
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(piece, bytes.size() - at));
        std::uint32_t written = 0;
        ASSERT_EQ(VemoClientIOWriteFile(file, bytes.data() + at, count, &written), 1u);
        ASSERT_EQ(written, count);
    }
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);

    file = VemoClientIOCreateFile(0, path.c_str(), kRead, 0, kOpenExisting, 0x80);
    ASSERT_NE(file, kFailed);
    EXPECT_EQ(VemoClientIOGetFileSize(file), bytes.size());
    // The extra piece leaves room for the last read, which asks for a full piece when all bytes
    // are already in.
    std::vector<char> back(bytes.size() + piece);
    std::size_t got = 0;
    for (;;) {
        std::uint32_t read = 0;
        ASSERT_EQ(VemoClientIOReadFile(file, back.data() + got, piece, &read), 1u);
        // The end of the file is a read that succeeds with 0 bytes, not one that fails.
        if (read == 0) break;
        got += read;
        // Stops a service that sends too much before the next read could run past the buffer.
        ASSERT_LE(got, bytes.size());
    }
    back.resize(got);
    EXPECT_TRUE(back == bytes) << path;
    EXPECT_EQ(VemoClientIOCloseHandle(file), 1u);
}

}  // namespace vemo::service::test

#endif
