#include "transport/service_channel.h"

#include "transport/protocol.h"
#include "transport/record_builder.h"

#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

namespace vemo {
namespace {

using enum ExchangeResult;
using testing::Bytes;
using testing::ScriptedTransport;

Bytes SmallRecord() { return testing::TakeRecord(FinishRecord(CreateRecord(kStatusMessage, 0, 0))); }

TEST(ServiceChannel, WithoutSetUpNothingGoesOut)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.adopt(0x42);  // no lock to hold: the connection is taken all the same
    const Bytes record = SmallRecord();
    OwnedRecord reply;
    EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
    EXPECT_EQ(channel.exchange(kAccessRequest, record.data(), reply), kFailed);
    EXPECT_TRUE(t.calls().empty());
}

TEST(ServiceChannel, OnlyUsableHandlesCountAsOpen)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    const Bytes record = SmallRecord();
    struct Case {
        std::uint32_t handle;
        bool open;
    };
    for (const Case c : {Case{0, false}, Case{0xFFFFFFFE, false}, Case{0xFFFFFFFF, true}, Case{1, true}}) {
        SCOPED_TRACE(c.handle);
        channel.adopt(c.handle);
        EXPECT_EQ(channel.isOpen(), c.open);
        if (!c.open) {
            EXPECT_EQ(channel.sendRequest(kStatusMessage, record.data()), kFailed);
        }
    }
    EXPECT_TRUE(t.calls().empty());
    channel.tearDown();
}

TEST(ServiceChannel, CloseEndsTheConnectionAndForgetsIt)
{
    ScriptedTransport t;
    ServiceChannel channel;
    channel.setUp();
    channel.adopt(0x42);
    {
        const ServiceChannel::Hold hold(channel);
        ASSERT_TRUE(hold);
        EXPECT_TRUE(channel.hasConnection(hold));
        channel.close(hold);
        EXPECT_FALSE(channel.hasConnection(hold));
    }
    EXPECT_EQ(channel.connection(), 0u);
    const auto calls = t.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "close");
    EXPECT_EQ(calls[0].handle, 0x42u);
    channel.tearDown();
}

}  // namespace
}  // namespace vemo
