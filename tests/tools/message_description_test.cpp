/*
 * Checks how vemo-service puts messages and options into words. Records are built with the
 * service's own writer and decoded again by Message, so Describe gets a decoded message to work
 * on; the results are compared with fixed texts and with the trace schema. The last test needs no
 * message: it parses alert and forward options.
 */
#include "standin/service/decoded_record.h"
#include "standin/service/received_message.h"
#include "standin/service/record_writer.h"
#include "tools/vemo-service/message_description.h"
#include "tools/vemo-service/run_options.h"
#include "tools/vemo-service/trace_schema.h"
#include "transport/protocol.h"

#include <gtest/gtest.h>

namespace vemo::tools {
namespace {

// The writer comes by value, so finish() works on a copy and the const table entries can be passed
// in as they are. The block must be set before it is decoded.
service::ReceivedMessage Message(std::uint32_t code, service::RecordWriter writer)
{
    service::ReceivedMessage m;
    m.code = code;
    m.block = writer.finish();
    m.record = service::DecodeRecord(m.block);
    return m;
}

TEST(MessageDescription, ReportsByMeaning)
{
    struct Case {
        std::uint32_t code;
        service::RecordWriter record;
        const char* name;
        const char* text;
    };
    service::RecordWriter status(0xFF110001);
    status.text(1001, "t").u32(1002, 5).u32(1003, 40);
    service::RecordWriter alert(0xFF110003);
    // The text of field 1004 holds an escape sequence that would clear a terminal; the description
    // must spell out its first byte as four plain characters.
    alert.u32(1001, 0x00030005).text(1002, "Threat").u32(1003, 7).text(1004, "bad\x1b[2J").text(1005, "t");
    service::RecordWriter hostile(0xFF110002);
    // These two bytes are not valid UTF-8. The text keeps them, so the JSON dump below needs its
    // replace handler, as the strict one throws.
    hostile.raw(1002, "\xff\xfe", 2);
    const Case cases[] = {
        {0xFF110001, status, "status", "status 5 at 40% (task \"t\")"},
        {0xFF110003, alert, "alert", "0x00030005 \"Threat\": \"bad\\x1B[2J\" (component 7, task \"t\")"},
        {0xFF110002, hostile, "statistics", "\"\xff\xfe\""},
        {0x12345678, service::RecordWriter(0x12345678), "message 0x12345678", "28 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Description d = Describe(Message(c.code, c.record));
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.text, c.text);
        // Whatever the bytes, the script form serialises.
        EXPECT_NO_THROW(d.fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

TEST(MessageDescription, FieldsAreNamedAsTheSchemaNamesThem)
{
    // A search is "search" in every find request, a declined message says
    // so, and no message has a field its schema lacks, with the type it gives.
    struct Case {
        std::uint32_t code;
        service::RecordWriter record;
        const char* key;
    };
    service::RecordWriter next(kFindNextRequest), close(kFindCloseRequest), read(kReadFileRequest),
        event(kEventMessage);
    next.u32(tag::file::kHandle, 3);
    close.u32(tag::file::kHandle, 3);
    read.u32(tag::file::kHandle, 5).u32(tag::file::kReadCount, 10);
    event.text(tag::event::kText, "e").text(tag::event::kTaskName, "t").u32(tag::event::kValue, 1);
    event.raw(tag::event::kTime, "0123456789abcdef", 16);
    const Case cases[] = {{kFindNextRequest, next, "search"},
                          {kFindCloseRequest, close, "search"},
                          {kReadFileRequest, read, "count"},
                          {kEventMessage, event, "localTime"}};
    for (const Case& c : cases) {
        service::ReceivedMessage m = Message(c.code, c.record);
        m.answer = service::HeaderAnswer::kDeclined;
        const Description d = Describe(m);
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(d.fields.contains(c.key)) << d.fields.dump();
        EXPECT_EQ(d.fields["declined"], true);
        const nlohmann::json* schema = ComponentMessageFields(d.name);
        ASSERT_NE(schema, nullptr);
        for (const auto& [key, value] : d.fields.items()) {
            // Must come before the lookup by key: on a const JSON value, indexing a missing key is
            // undefined.
            ASSERT_TRUE((*schema)["properties"].contains(key)) << key;
            const std::string type = (*schema)["properties"][key]["type"];
            // Anything neither boolean nor text must be declared an integer, as with the read's
            // count of 10.
            EXPECT_EQ(type, value.is_boolean() ? "boolean" : value.is_string() ? "string" : "integer") << key;
        }
    }
    EXPECT_EQ(ComponentMessageFields("no such message"), nullptr);
    // A code without a name of its own still has a schema, found by the form of its name.
    EXPECT_NE(ComponentMessageFields("message 0xFF110099"), nullptr);
}

TEST(RunOptions, AlertsAndForwards)
{
    service::ListedAlert alert;
    std::string error;
    // Only the first two colons divide the option, so the name keeps its own colon. The word on is
    // taken as 1.
    ASSERT_TRUE(ParseAlert("0x00030005:on:Threat: found", alert, error));
    EXPECT_EQ(alert.id, 0x00030005u);
    EXPECT_EQ(alert.enabled, 1u);
    EXPECT_EQ(alert.name, "Threat: found");
    // This value needs more than 32 bits, and the next has a minus sign; both must be refused
    // where an unsigned conversion could wrap.
    EXPECT_FALSE(ParseAlert("0x1FFFFFFFF:1:x", alert, error));
    EXPECT_FALSE(ParseAlert("-1:1:x", alert, error));

    ForwardOption forward;
    // The short code 4 stands for 0xFF220004. Without a colon the text is absent rather than
    // empty.
    ASSERT_TRUE(ParseForward("4", forward, error));
    EXPECT_EQ(forward.code, 0xFF220004u);
    EXPECT_FALSE(forward.text);
    // The code ends at the first colon; the rest, a:b, is the text.
    ASSERT_TRUE(ParseForward("0xFF220008:a:b", forward, error));
    EXPECT_EQ(*forward.text, "a:b");
    EXPECT_FALSE(ParseForward("5", forward, error));
    EXPECT_FALSE(ParseForward("0xFF220002", forward, error));
}

}  // namespace
}  // namespace vemo::tools
