// Several connections issue requests at once, each on its own handles.
#include "tests/standin/service/sandbox/sandbox_fixture.h"

#include <atomic>
#include <string>
#include <thread>

namespace vemo::service::testing {
namespace {

// One connection's work: its own folder, file and search, checked as it
// goes. Returns what went wrong, or nothing.
std::string Worker(FileSandbox& sandbox, int id)
{
    // The first four bytes of a request are its call number, passed beside the whole request.
    auto call = [&](const Bytes& request) { return Reply{sandbox.handle(GetU32(request.data()), View(request))}; };
    const std::string folder = "t" + std::to_string(id);
    const std::string file = folder + "/data.bin";
    if (call(request::Path(56, folder.c_str())).Result() != 1) return "create directory";
    if (call(request::Path(57, folder.c_str())).Result() != 1) return "lock";

    // Create-new succeeds only if the file is absent, so each id must be used once per root.
    const std::uint32_t handle = call(request::CreateFile(file.c_str(), kReadWrite, kCreateNew)).Result();
    if (handle == kNone) return "open";
    Bytes content(4096 * 16);
    // The sum is cut to a byte: with id 3, offset 40 gives 283, stored as 27. At a given offset
    // two workers' bytes differ, so data from another's file would show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + id);
    for (std::size_t at = 0; at < content.size(); at += 4096) {
        const Reply written = call(request::Write(handle, content.data() + at, 4096));
        if (written.Result() != 1 || written.U32(1012) != 4096u) return "write";
    }
    if (call(request::Handle(40, handle)).Result() != content.size()) return "size";
    // Moves back from the end: 65536 - 4096 = 61440.
    if (call(request::Seek(handle, -4096, 2)).Result() != content.size() - 4096) return "seek";
    // Asks for 8192 bytes with 4096 left, so the read must come back short rather than fail.
    const Reply tail = call(request::Read(handle, 8192));
    if (tail.Data() != Bytes(content.end() - 4096, content.end())) return "read tail";
    if (call(request::Seek(handle, 0, 0)).Result() != 0) return "seek to start";
    if (call(request::Read(handle, static_cast<std::uint32_t>(content.size()))).Data() != content) return "read all";

    const std::string pattern = folder + "/*";
    const Reply first = call(request::Path(37, pattern.c_str()));
    const std::uint32_t search = first.U32(1003).value_or(0);
    const std::optional<Entry> entry = EntryOf(first);
    if (search == 0 || !entry || entry->name != "data.bin" || entry->size != content.size()) return "find first";
    // The folder holds a single file, so the search has no second entry.
    if (call(request::Handle(38, search)).Result() != 0) return "find next";
    if (call(request::Handle(39, search)).Result() != 1) return "find close";

    if (call(request::Handle(34, handle)).Result() != 1) return "close";
    if (call(request::Path(58, folder.c_str())).Result() != 1) return "unlock";
    return {};
}

TEST_F(SandboxTest, ConnectionsAtOnceKeepTheirOwnResults)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 5;
    // Sized before the threads start; each thread touches only its own slot, so no lock is needed,
    // and the slots are read after the joins.
    std::vector<std::string> failures(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is copied because the loop changes it; what is captured by reference outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
                // Gives 0 to 39 without repeats: thread 2 in round 3 gets 13.
                const int id = t * kRounds + round;
                const std::string failure = Worker(*sandbox, id);
                if (!failure.empty()) failures[t] = "worker " + std::to_string(id) + ": " + failure;
            }
        });
    }
    // Releases the waiting threads together, so that their requests overlap.
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// Two connections race for one folder lock: exactly one wins each round.
TEST_F(SandboxTest, OneFolderLockHasOneHolder)
{
    fs::create_directory(root / "shared");
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                const Bytes lock = request::Path(57, "shared");
                if (Reply{sandbox->handle(57, View(lock))}.Result() == 1) ++winners;
            });
        }
        for (std::thread& thread : threads) thread.join();
        // The winner keeps the lock after its thread ends, so the count is one even if the threads
        // happen to run in turn.
        EXPECT_EQ(winners.load(), 1) << round;
        // Frees the lock for the next round, which would otherwise have no winner.
        ASSERT_EQ(Result(request::Path(58, "shared")), 1u);
    }
}

}  // namespace
}  // namespace vemo::service::testing
