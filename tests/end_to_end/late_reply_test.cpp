// Replies under a real service's timing: a reply whose block follows its data
// header late, and a custom command's reply that comes after a stop ended its
// wait, after done, or never. Whatever comes when, every later report and file request
// reaches the service whole.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>

namespace vemo::service::test {
namespace {

void* VEMO_CALL PlainAllocate(std::uint32_t size) { return std::malloc(size); }
void VEMO_CALL PlainRelease(void* block) { std::free(block); }

constexpr const char* kLateTask = "late-task";

// What the file requests get: field 1 = 5 for any request.
std::optional<std::vector<std::uint8_t>> AnswerFive(const ReceivedMessage& request)
{
    return RecordWriter(request.code).u32(1, 5).finish();
}

class LateReply : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(InitComponent(&PlainAllocate, &PlainRelease));
        ASSERT_NO_FATAL_FAILURE(Attach(kLateTask));
        service_.setFileRequestHandler(AnswerFive);
    }

    // Waits for count messages from index from on and checks that exactly
    // those came, each whole.
    std::vector<ReceivedMessage> ArrivedWhole(std::size_t from, std::size_t count)
    {
        const auto arrived =
            service_.messages().waitForMatching([](const ReceivedMessage&) { return true; }, count, kWait, from);
        EXPECT_TRUE(arrived);
        if (!arrived) return {};
        EXPECT_EQ(service_.messages().count(), from + count) << "the service read frames out of step";
        for (const ReceivedMessage& message : *arrived) {
            EXPECT_EQ(message.answer, HeaderAnswer::kAccepted);
            ExpectWholeRecord(message);
        }
        return *arrived;
    }
};

TEST_F(LateReply, BlockLongAfterItsHeaderStillCompletesTheReply)
{
    std::vector<std::uint8_t> answer(3000);
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i * 7);
    for (const std::chrono::milliseconds delay : {1500ms, 5000ms}) {
        SCOPED_TRACE(delay.count());
        service_.setCustomReply("slow", CustomReply::bytes(answer).withBlockDelay(delay));
        const std::size_t from = Mark();
        void* reply = nullptr;
        std::uint32_t replySize = 0;
        ASSERT_EQ(VemoClientSendCustomCommand("slow", nullptr, 0, &reply, &replySize), 1u);
        ASSERT_EQ(replySize, answer.size());
        const auto* bytes = static_cast<const std::uint8_t*>(reply);
        EXPECT_TRUE(std::vector<std::uint8_t>(bytes, bytes + replySize) == answer);
        std::free(reply);

        ASSERT_EQ(VemoClientSendStatusEx(5, 50), 1u);
        const auto arrived = ArrivedWhole(from, 2);
        ASSERT_EQ(arrived.size(), 2u);
        EXPECT_EQ(arrived[0].code, kCustomCommandMessage);
        ExpectFields(arrived[1], {{1001, TextBytes(kLateTask)}, {1002, U32Bytes(5)}, {1003, U32Bytes(50)}});
    }
    const std::size_t from = Mark();
    ASSERT_EQ(DoneComponent(), 1u);
    const auto final = ArrivedWhole(from, 1);
    ASSERT_EQ(final.size(), 1u);
    ExpectFields(final[0], {{1001, TextBytes(kLateTask)}, {1002, U32Bytes(2)}});
    EXPECT_EQ(service_.connectionCount(), 1u);
}

// When the service lets the reply of a stopped custom command go, measured
// from the end of the command; none: never. A reply within the next
// exchange's poll is taken off the connection; a later one would meet some
// later exchange, so that connection is given up for a new one.
struct OwedReplyCase {
    const char* name;
    std::optional<std::chrono::milliseconds> after;
    std::uint32_t connectionAfterwards;
};

void PrintTo(const OwedReplyCase& c, std::ostream* out) { *out << c.name; }

class OwedReply : public LateReply, public ::testing::WithParamInterface<OwedReplyCase> {};

TEST_P(OwedReply, LaterExchangesArriveWhole)
{
    const OwedReplyCase& c = GetParam();
    service_.setCustomReply("owed", c.after ? CustomReply::bytes({1, 2, 3}).heldBack() : CustomReply::never());
    const std::size_t from = Mark();
    void* reply = reinterpret_cast<void*>(0x1);
    std::uint32_t replySize = 0xDEADBEEF;
    std::atomic<std::uint32_t> result{0xFFFFFFFF};
    std::thread waiting([&] { result = VemoClientSendCustomCommand("owed", nullptr, 0, &reply, &replySize); });
    ReceivedMessage command;
    NextMessage(kCustomCommandMessage, from, command);
    EXPECT_EQ(result.load(), 0xFFFFFFFFu) << "returned without a reply";
    EXPECT_EQ(link_.stop(), 0u);
    waiting.join();
    ASSERT_EQ(result.load(), 0u);
    // The stop ended the worker as well as the wait.
    EXPECT_TRUE(WaitForCallbacks(10, 1, kWait));

    const std::size_t afterStop = Mark();
    if (c.after) service_.releaseHeldReplies(*c.after);
    EXPECT_EQ(VemoClientSendStatusEx(4, 60), 1u);
    EXPECT_EQ(VemoClientIOCreateDirectory(7, "/data/new"), 5u);
    if (c.after) {
        // The reply has come by now, or met a connection already given up.
        ASSERT_TRUE(Eventually([&] { return service_.releasedReplyCount() == 1; }, *c.after + kWait));
    }
    EXPECT_EQ(VemoClientSendStatistics("after"), 1u);
    EXPECT_EQ(VemoClientIOAccess(7, "/data/new", 2), 5u);
    ASSERT_EQ(DoneComponent(), 1u);
    EXPECT_EQ(reply, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(replySize, 0xDEADBEEFu);

    const auto arrived = ArrivedWhole(afterStop, 5);
    ASSERT_EQ(arrived.size(), 5u);
    ExpectFields(arrived[0], {{1001, TextBytes(kLateTask)}, {1002, U32Bytes(4)}, {1003, U32Bytes(60)}});
    ExpectFields(arrived[1], {{1010, U32Bytes(7)}, {1000, TextBytes("/data/new")}});
    ExpectFields(arrived[2], {{1001, TextBytes(kLateTask)}, {1002, TextBytes("after")}});
    EXPECT_TRUE(IsFileRequest(arrived[3].code));
    // The final status of done.
    ExpectFields(arrived[4], {{1001, TextBytes(kLateTask)}, {1002, U32Bytes(4)}});
    for (const ReceivedMessage& message : arrived) EXPECT_EQ(message.connection, c.connectionAfterwards);
    EXPECT_EQ(service_.connectionCount(), c.connectionAfterwards);
}

INSTANTIATE_TEST_SUITE_P(AfterTheStop, OwedReply,
                         ::testing::Values(OwedReplyCase{"HalfASecond", 500ms, 1}, OwedReplyCase{"TwoSeconds", 2s, 2},
                                           OwedReplyCase{"Never", std::nullopt, 2}),
                         [](const ::testing::TestParamInfo<OwedReplyCase>& info) { return info.param.name; });

// The reply is still owed when done reports the final status, and comes
// only after done: the final report meets the owed reply first, gives that
// connection up and goes out whole on a new one, which the late reply
// never reaches.
TEST_F(LateReply, ReplyOwedAtDoneComesAfterIt)
{
    service_.setCustomReply("owed", CustomReply::bytes({1, 2, 3}).heldBack());
    const std::size_t from = Mark();
    void* reply = reinterpret_cast<void*>(0x1);
    std::uint32_t replySize = 0xDEADBEEF;
    std::atomic<std::uint32_t> result{0xFFFFFFFF};
    std::thread waiting([&] { result = VemoClientSendCustomCommand("owed", nullptr, 0, &reply, &replySize); });
    ReceivedMessage command;
    NextMessage(kCustomCommandMessage, from, command);
    EXPECT_EQ(link_.stop(), 0u);
    waiting.join();
    ASSERT_EQ(result.load(), 0u);

    const std::size_t afterStop = Mark();
    ASSERT_EQ(DoneComponent(), 1u);
    service_.releaseHeldReplies(0ms);
    ASSERT_TRUE(Eventually([&] { return service_.releasedReplyCount() == 1; }));
    const auto final = ArrivedWhole(afterStop, 1);
    ASSERT_EQ(final.size(), 1u);
    ExpectFields(final[0], {{1001, TextBytes(kLateTask)}, {1002, U32Bytes(2)}});
    EXPECT_EQ(final[0].connection, 2u);
    EXPECT_EQ(service_.connectionCount(), 2u);
    EXPECT_EQ(reply, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(replySize, 0xDEADBEEFu);
}

}  // namespace
}  // namespace vemo::service::test
