// Checks of what the service received, against bytes written out by hand.
#ifndef VEMO_TESTS_END_TO_END_MESSAGE_CHECKS_H
#define VEMO_TESTS_END_TO_END_MESSAGE_CHECKS_H

#include "standin/service/received_message.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemo::service::test {

struct ExpectedField {
    std::uint32_t tag;
    std::vector<std::uint8_t> bytes;
};

/** A text as it travels: its characters and a NUL. */
std::vector<std::uint8_t> TextBytes(std::string_view text);

/** A record of code 0 that holds one text, in field 1001. */
std::vector<std::uint8_t> TextRecord(const std::string& text);

/** A 32-bit value as it travels: four bytes, little-endian. */
std::vector<std::uint8_t> U32Bytes(std::uint32_t value);

/** The header was accepted and a record came whole: its total size is the
 *  block's, its field count counts the end field, its code is the header's. */
void ExpectWholeRecord(const ReceivedMessage& message);

/** The record's data fields are exactly these, in this order. */
void ExpectFields(const ReceivedMessage& message, const std::vector<ExpectedField>& fields);

/** The first 20 bytes of the header: command magic, code, thirdWord 0,
 *  fourthWord, dataFlag 1. */
void ExpectRequestHeader(const ReceivedMessage& message, std::uint32_t code, std::uint32_t fourthWord);

}  // namespace vemo::service::test

#endif
