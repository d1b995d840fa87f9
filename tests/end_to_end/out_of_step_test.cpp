// A service slower than the library's timeouts: each frame the library gives
// up on is really sent, late, on the connection it was waiting on. That
// connection is then given up: what the component sends next reaches the
// service whole on a new one, and the late frame is never read as the answer
// to a later request. A declined or foreign answer keeps the connection.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>

namespace vemo::service::test {
namespace out_of_step {

void* VEMO_CALL PlainAllocate(std::uint32_t size) { return std::malloc(size); }
void VEMO_CALL PlainRelease(void* block) { std::free(block); }

constexpr const char* kStepTask = "step-task";
// Past the library's 30 s wait by a margin that a busy machine keeps.
constexpr std::chrono::milliseconds kLate = 32500ms;

std::optional<std::vector<std::uint8_t>> AnswerFive(const ReceivedMessage& request)
{
    return RecordWriter(request.code).u32(1, 5).finish();
}

class OutOfStep : public ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(InitComponent(&PlainAllocate, &PlainRelease));
        ASSERT_NO_FATAL_FAILURE(Attach(kStepTask));
        service_.setFileRequestHandler(AnswerFive);
    }

    // A status report, a file request, a statistics report and done's final
    // status: each must reach the service whole, on connection.
    void ReportsArriveWholeOn(std::uint32_t connection)
    {
        const std::size_t from = Mark();
        EXPECT_EQ(VemoClientSendStatusEx(4, 60), 1u);
        EXPECT_EQ(VemoClientIOCreateDirectory(7, "/data/new"), 5u);
        EXPECT_EQ(VemoClientSendStatistics("after"), 1u);
        EXPECT_EQ(DoneComponent(), 1u);
        const auto on = [connection](const ReceivedMessage& m) { return m.connection == connection; };
        const auto arrived = service_.messages().waitForMatching(on, 4, kWait, from);
        ASSERT_TRUE(arrived);
        for (const ReceivedMessage& message : *arrived) ExpectWholeRecord(message);
        ExpectFields((*arrived)[0], {{1001, TextBytes(kStepTask)}, {1002, U32Bytes(4)}, {1003, U32Bytes(60)}});
        ExpectFields((*arrived)[1], {{1010, U32Bytes(7)}, {1000, TextBytes("/data/new")}});
        ExpectFields((*arrived)[2], {{1001, TextBytes(kStepTask)}, {1002, TextBytes("after")}});
        ExpectFields((*arrived)[3], {{1001, TextBytes(kStepTask)}, {1002, U32Bytes(4)}});
        EXPECT_EQ(service_.connectionCount(), connection);
    }

    // Once every connection has ended: the first carried the attach's
    // statistics and the failed exchange, nothing of a later request after
    // it; every other message came whole on the second, count of them; and
    // the service read no header out of step.
    void WholeLog(std::uint32_t failedCode, std::size_t onSecond)
    {
        ASSERT_TRUE(Eventually([&] { return service_.openConnectionCount() == 0; }, kLate + kWait));
        std::vector<ReceivedMessage> first;
        std::size_t second = 0;
        for (const ReceivedMessage& message : service_.messages().snapshot()) {
            EXPECT_EQ(message.thirdWord, 0u) << "a header read out of step";
            EXPECT_TRUE(message.code == kStatusMessage || message.code == kStatisticsMessage ||
                        message.code == kCreateDirectoryRequest || message.code == failedCode)
                << "message 0x" << std::hex << message.code;
            if (message.connection == 1) {
                first.push_back(message);
            } else {
                EXPECT_EQ(message.connection, 2u);
                ExpectWholeRecord(message);
                ++second;
            }
        }
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].code, kStatisticsMessage);
        EXPECT_EQ(first[1].code, failedCode);
        EXPECT_EQ(second, onSecond);
    }
};

struct LateCase {
    const char* name;
    std::function<void(ServiceEndpoint&)> misbehave;
    std::uint32_t code;  // of the exchange that fails
    std::function<std::uint32_t()> call;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

using Late = ServiceEndpoint::LateFrame;

std::uint32_t StatusThree() { return VemoClientSendStatusEx(3, 10); }

const LateCase kLateCases[] = {
    {"CommandAck", [](ServiceEndpoint& s) { s.sendLate(Late::kCommandAck, kLate); }, kStatusMessage, StatusThree},
    {"FirstDataAck", [](ServiceEndpoint& s) { s.sendLate(Late::kFirstDataAck, kLate); }, kStatusMessage, StatusThree},
    {"SecondDataAck", [](ServiceEndpoint& s) { s.sendLate(Late::kSecondDataAck, kLate); }, kStatusMessage, StatusThree},
    {"FileReply", [](ServiceEndpoint& s) { s.sendLate(Late::kReply, kLate); }, kCreateDirectoryRequest,
     [] { return VemoClientIOCreateDirectory(7, "/data/late"); }},
    {"CustomReplyBlock",
     [](ServiceEndpoint& s) {
         s.setCustomReply("stall", CustomReply::bytes({1, 2, 3}).withBlockDelay(kLate));
     },
     kCustomCommandMessage,
     [] {
         void* reply = nullptr;
         std::uint32_t size = 0;
         return VemoClientSendCustomCommand("stall", nullptr, 0, &reply, &size);
     }},
};

class FrameSentLate : public OutOfStep, public ::testing::WithParamInterface<LateCase> {};

TEST_P(FrameSentLate, GivesTheConnectionUpAndLaterRequestsArriveWholeOnANewOne)
{
    const LateCase& c = GetParam();
    c.misbehave(service_);
    EXPECT_EQ(c.call(), 0u);
    ASSERT_NO_FATAL_FAILURE(ReportsArriveWholeOn(2));
    // The frame the library gave up on goes out on the old connection after
    // all, which the service then finds closed.
    WholeLog(c.code, 4);
}

INSTANTIATE_TEST_SUITE_P(SentLate, FrameSentLate, ::testing::ValuesIn(kLateCases),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

// Done's final status is the first thing on the new connection when
// nothing else came after the late acknowledgement.
TEST_F(OutOfStep, FinalStatusAfterALateAcknowledgementGoesOnANewConnection)
{
    service_.sendLate(Late::kCommandAck, kLate);
    EXPECT_EQ(StatusThree(), 0u);
    const std::size_t from = Mark();
    EXPECT_EQ(DoneComponent(), 1u);
    const auto final =
        service_.messages().waitFor([](const ReceivedMessage& m) { return m.connection == 2; }, kWait, from);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->code, kStatusMessage);
    ExpectWholeRecord(*final);
    ExpectFields(*final, {{1001, TextBytes(kStepTask)}, {1002, U32Bytes(3)}});
    ASSERT_TRUE(Eventually([&] { return service_.openConnectionCount() == 0; }, kLate + kWait));
    // The attach's statistics and the failed report on the first
    // connection, the final status on the second, in whichever order the
    // late one was logged.
    EXPECT_EQ(service_.messages().count(), 3u);
    EXPECT_EQ(service_.messages().matching([](const ReceivedMessage& m) { return m.connection == 1; }).size(), 2u);
}

// A block the service cuts off half-way closes the connection: nothing sent
// on it can be lost, and it stays given up until the service attaches again.
TEST_F(OutOfStep, BlockCutHalfWayWaitsForTheNextAttach)
{
    service_.cutNextBlockAfter(4096);
    const std::vector<std::uint8_t> settings(1u << 20, 0x5A);
    EXPECT_EQ(VemoClientUpdateSettings(settings.data(), static_cast<std::uint32_t>(settings.size())), 0u);
    // The service logs the cut block once it has closed the connection.
    ASSERT_TRUE(Eventually([&] { return Mark() == 2; }));
    const std::size_t afterCut = Mark();
    EXPECT_EQ(VemoClientSendStatus(5), 0u);
    EXPECT_EQ(Mark(), afterCut);

    ASSERT_NO_FATAL_FAILURE(Attach(kStepTask));
    ASSERT_NO_FATAL_FAILURE(ReportsArriveWholeOn(2));
    // The attach's statistics and the four reports.
    WholeLog(kSettingsMessage, 5);
}

// Answers that came whole end the exchange cleanly: no new connection.
TEST_F(OutOfStep, DeclinedAndForeignAnswersKeepTheConnection)
{
    service_.declineCommand(kStatusMessage, true);
    EXPECT_EQ(VemoClientSendStatus(3), 0u);
    service_.declineCommand(kStatusMessage, false);
    service_.answerNextWithForeignAck();
    EXPECT_EQ(VemoClientSendStatistics("foreign"), 0u);
    service_.declineDataHeaders(true);
    EXPECT_EQ(VemoClientNeedRestart(1), 0u);
    service_.declineDataHeaders(false);
    // The service logs a block it declined once it has answered.
    ASSERT_TRUE(Eventually([&] { return Mark() == 4; }));
    ASSERT_NO_FATAL_FAILURE(ReportsArriveWholeOn(1));
    EXPECT_EQ(service_.messages().count(), 8u);
}

}  // namespace out_of_step
}  // namespace vemo::service::test
