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
#include "tests/support/service_connection_fixture.h"
#include "tests/support/wire_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vemo::testing {

class Reports : public ScriptedServiceConnection {
protected:
    void SetUp() override
    {
        ScriptedServiceConnection::SetUp();
        g_client.profile.replaceFrom(AttachRecord("task").view());
    }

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
};

}  // namespace vemo::testing

#endif
