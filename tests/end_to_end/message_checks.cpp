/*
 * Turns plain values into the bytes a message should carry and compares a captured ReceivedMessage
 * with them. TextBytes and U32Bytes supply the expected contents, and ExpectFields and
 * ExpectRequestHeader set them against what arrived. A failed ASSERT returns only from the helper
 * that holds it, so a caller that must stop has to wrap the call in ASSERT_NO_FATAL_FAILURE.
 */
#include "tests/end_to_end/message_checks.h"

#include "standin/service/record_writer.h"

#include <gtest/gtest.h>

namespace vemo::service::test {

std::vector<std::uint8_t> TextBytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> TextRecord(const std::string& text) { return RecordWriter(0).text(1001, text).finish(); }

std::vector<std::uint8_t> U32Bytes(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

void ExpectWholeRecord(const ReceivedMessage& message)
{
    EXPECT_EQ(message.answer, HeaderAnswer::kAccepted);
    // The record is worth comparing only once a block arrived and parsed, so these two checks end
    // the helper at once.
    ASSERT_EQ(message.data, DataState::kReceived);
    const DecodedRecord& record = message.record;
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.totalSize, message.block.size());
    EXPECT_TRUE(record.endFieldSeen);
    EXPECT_FALSE(record.oddEndField);
    EXPECT_EQ(record.fieldCount, record.fields.size() + 1);
    EXPECT_EQ(record.code, message.code);
    EXPECT_EQ(record.secondWord, 0u);
}

void ExpectFields(const ReceivedMessage& message, const std::vector<ExpectedField>& fields)
{
    std::vector<std::uint32_t> expectedTags;
    for (const ExpectedField& field : fields) expectedTags.push_back(field.tag);
    // Lists of different length stop here, before the loop indexes both with the same i.
    ASSERT_EQ(message.tags(), expectedTags);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(message.record.fields[i].bytes, fields[i].bytes) << "field " << fields[i].tag;
    }
}

void ExpectRequestHeader(const ReceivedMessage& message, std::uint32_t code, std::uint32_t fourthWord)
{
    std::vector<std::uint8_t> expected = {0x43, 0x4C, 0x55, 0x5A};
    // Four words of 4 bytes after the 4 magic bytes make the 20 that are compared.
    for (std::uint32_t word : {code, 0u, fourthWord, 1u}) {
        const auto bytes = U32Bytes(word);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(message.header.begin(), message.header.begin() + 20), expected);
}

}  // namespace vemo::service::test
