// Custom commands: the service's reply comes back in a block from the
// component's own allocator, or the places stay as they were.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/component_routines.h"
#include "tests/end_to_end/message_checks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vemo::service::test {
namespace {

// The component's allocator: remembers what it handed out, or hands out
// nothing when told to.
struct TestAllocator {
    std::mutex mutex;
    std::vector<std::pair<void*, std::uint32_t>> blocks;
    // Atomic because Allocate reads it before taking the mutex.
    std::atomic<bool> givesNothing{false};
};

TestAllocator& Allocator()
{
    // One instance for the whole process: blocks and givesNothing carry over from test to test
    // unless they are reset.
    static TestAllocator allocator;
    return allocator;
}

void* VEMO_TEST_ROUTINE_CALL Allocate(std::uint32_t size)
{
    if (Allocator().givesNothing.load()) return nullptr;
    void* block = std::malloc(size);
    std::lock_guard<std::mutex> lock(Allocator().mutex);
    Allocator().blocks.emplace_back(block, size);
    return block;
}

void VEMO_TEST_ROUTINE_CALL Release(void* block) { std::free(block); }

class CustomCommandReply : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked for here.
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(InitComponent(AsRoutine<VemoAllocProc>(&Allocate), AsRoutine<VemoFreeProc>(&Release)));
        ASSERT_NO_FATAL_FAILURE(Attach("custom-task"));
    }

    void TearDown() override
    {
        ComponentTest::TearDown();
        std::lock_guard<std::mutex> lock(Allocator().mutex);
        // Frees the reply blocks on behalf of the tests, which must therefore not free reply_
        // themselves.
        for (const auto& block : Allocator().blocks) std::free(block.first);
        Allocator().blocks.clear();
    }

    // Places the library must either fill or leave alone.
    void* reply_ = reinterpret_cast<void*>(0x1);
    // Neither start value looks like a result the tests expect, so an untouched place is
    // recognisable.
    std::uint32_t replySize_ = 0xDEADBEEF;
};

// The zero in the middle shows that the data goes by its size and not as a C string.
const std::vector<std::uint8_t> kData = {'a', 'b', 'c', 0, 'd'};

TEST_F(CustomCommandReply, ReplyBytesAreCopiedIntoTheComponentsBlock)
{
    const std::vector<std::uint8_t> answer = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    service_.setCustomReply("lookup", CustomReply::bytes(answer));
    const std::size_t from = Mark();
    ASSERT_EQ(VemoClientSendCustomCommand("lookup", kData.data(), static_cast<std::uint32_t>(kData.size()), &reply_,
                                          &replySize_),
              1u);
    ASSERT_EQ(replySize_, answer.size());
    {
        std::lock_guard<std::mutex> lock(Allocator().mutex);
        ASSERT_EQ(Allocator().blocks.size(), 1u);
        EXPECT_EQ(Allocator().blocks[0].first, reply_);
        EXPECT_EQ(Allocator().blocks[0].second, answer.size());
    }
    const auto* bytes = static_cast<const std::uint8_t*>(reply_);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + replySize_), answer);

    ReceivedMessage command;
    ASSERT_NO_FATAL_FAILURE(NextMessage(kCustomCommandMessage, from, command));
    // A custom command is no one-way request: its fourth word is 0.
    ExpectRequestHeader(command, kCustomCommandMessage, 0);
    ExpectWholeRecord(command);
    ExpectFields(command, {{1001, TextBytes("lookup")}, {1002, kData}});
}

// No reply is set for echo, so the service's default applies and the five bytes of kData come
// back, the zero included.
TEST_F(CustomCommandReply, DefaultReplyEchoesTheData)
{
    ASSERT_EQ(VemoClientSendCustomCommand("echo", kData.data(), static_cast<std::uint32_t>(kData.size()), &reply_,
                                          &replySize_),
              1u);
    ASSERT_EQ(replySize_, kData.size());
    const auto* bytes = static_cast<const std::uint8_t*>(reply_);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + replySize_), kData);
}

// A result of 1 means that the service answered, not that there is data: a caller has to look at
// the places to tell.
TEST_F(CustomCommandReply, ReplyWithoutDataLeavesThePlacesAlone)
{
    service_.setCustomReply("silent", CustomReply::withoutField());
    const std::size_t from = Mark();
    EXPECT_EQ(VemoClientSendCustomCommand("silent", nullptr, 0, &reply_, &replySize_), 1u);
    EXPECT_EQ(reply_, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(replySize_, 0xDEADBEEFu);
    // Echoing no data gives an empty field 1001, which is no reply either.
    EXPECT_EQ(VemoClientSendCustomCommand("echo", kData.data(), 0, &reply_, &replySize_), 1u);
    EXPECT_EQ(reply_, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(replySize_, 0xDEADBEEFu);

    const auto commands = service_.messages().waitForMatching(WithCode(kCustomCommandMessage), 2, kWait, from);
    ASSERT_TRUE(commands);
    // Data of size 0 is sent as no data.
    ExpectFields((*commands)[1], {{1001, TextBytes("echo")}});
}

// A null allocation still gives 1 and the reply's size: the caller sees a null pointer with size
// 300, and must test the pointer before reading.
TEST_F(CustomCommandReply, AllocatorThatGivesNothingStillCountsAsReply)
{
    Allocator().givesNothing = true;
    service_.setCustomReply("big", CustomReply::bytes(std::vector<std::uint8_t>(300, 0x5A)));
    EXPECT_EQ(VemoClientSendCustomCommand("big", nullptr, 0, &reply_, &replySize_), 1u);
    EXPECT_EQ(reply_, nullptr);
    EXPECT_EQ(replySize_, 300u);
    // Put back because the allocator outlives this test. The checks above are EXPECTs, so a
    // failure among them does not skip this line.
    Allocator().givesNothing = false;
}

}  // namespace
}  // namespace vemo::service::test
