// A client state attached to a scripted service connection.
#ifndef VEMO_TESTS_REPORT_FIXTURE_H
#define VEMO_TESTS_REPORT_FIXTURE_H

#include "runtime/client_state.h"
#include "transport/frame.h"
#include "transport/protocol.h"
#include "transport/record_builder.h"
#include "transport/wire.h"

#include "tests/support/attach_records.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vemo::testing {

constexpr std::uint32_t kServiceConnection = 0x4242;

class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_client.channel.setUp();
        g_client.channel.adopt(kServiceConnection);
        g_client.clearStop();
        g_client.setCurrentStatus(0);
        g_client.setComponentId(0);
        g_client.profile.clearAlerts();
        g_client.profile.replaceFrom(AttachRecord("task").view());
    }
    void TearDown() override { g_client.channel.tearDown(); }

protected:
    // The one request the library sent: its command header and its record.
    struct Request {
        Bytes header;
        Bytes record;
        RecordView view() const { return ViewRecord(record.data(), record.size()); }
        std::uint32_t code() const { return GetU32(&header[4]); }
    };
    Request lastRequest() const
    {
        const auto sent = t.sent();
        EXPECT_GE(sent.size(), 3u);
        if (sent.size() < 3) return {};
        // header, data header, record
        return {sent[sent.size() - 3], sent[sent.size() - 1]};
    }

    ScriptedTransport t;
};

}  // namespace vemo::testing

#endif
