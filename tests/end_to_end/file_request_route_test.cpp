// File requests reach the endpoint's handler on the service connection and
// its reply reaches the component's export.
#include "tests/end_to_end/component_fixture.h"
#include "tests/end_to_end/message_checks.h"

#include <cstring>

namespace vemo::service::test {
namespace {

using FileRequestRoute = ComponentTest;

TEST_F(FileRequestRoute, RequestsGetTheHandlersReply)
{
    ASSERT_NO_FATAL_FAILURE(InitComponent());
    ASSERT_NO_FATAL_FAILURE(Attach("files"));

    // The default handler refuses with field 1 = 0.
    EXPECT_EQ(VemoClientIOCreateDirectory(7, "/data/new"), 0u);
    EXPECT_EQ(VemoClientIOAccess(7, "/data/new", 2), 0u);

    // Answers every request code: 33, which the read below uses, gets field 1 = 1 and ten bytes in
    // field 2; any other gets 5.
    service_.setFileRequestHandler([](const ReceivedMessage& request) -> std::optional<std::vector<std::uint8_t>> {
        RecordWriter reply(request.code);
        if (request.code == 33) {
            reply.u32(1, 1).raw(2, "0123456789", 10);
        } else {
            // 5 differs from the default 0 and from a plain 1, so seeing it returned shows that
            // field 1 is passed on as it is.
            reply.u32(1, 5);
        }
        return reply.finish();
    });
    // Leaves out the two refused requests above, so index 0 below is the second create.
    const std::size_t from = Mark();
    EXPECT_EQ(VemoClientIOCreateDirectory(7, "/data/new"), 5u);
    char buffer[16];
    // The buffer is larger than the read and filled with dots, so the last six bytes show any
    // write past the ten asked for.
    std::memset(buffer, '.', sizeof buffer);
    std::uint32_t read = 0;
    EXPECT_EQ(VemoClientIOReadFile(3, buffer, 10, &read), 1u);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "0123456789......");

    const auto requests = service_.messages().waitForMatching(
        [](const ReceivedMessage& m) { return IsFileRequest(m.code); }, 2, kWait, from);
    ASSERT_TRUE(requests);
    ExpectRequestHeader((*requests)[0], 56, 0);
    ExpectWholeRecord((*requests)[0]);
    ExpectFields((*requests)[0], {{1010, U32Bytes(7)}, {1000, TextBytes("/data/new")}});
    ExpectFields((*requests)[1], {{1003, U32Bytes(3)}, {1004, U32Bytes(10)}});
}

}  // namespace
}  // namespace vemo::service::test
