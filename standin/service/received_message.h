// One message as the service received it from a component: the header words,
// how the service answered, and the record that came with it.
#ifndef VEMO_SERVICE_RECEIVED_MESSAGE_H
#define VEMO_SERVICE_RECEIVED_MESSAGE_H

#include "standin/service/decoded_record.h"
#include "standin/service/exchange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemo::service {

// How the service answered the command header.
enum class HeaderAnswer {
    kAccepted,
    kDeclined,
    kClosed,  // the service closed the connection instead of answering
};

// What became of the data block the header announced.
enum class DataState {
    kNone,  // none announced (or the header was not accepted)
    kReceived,
    kDeclined,  // the data header was answered with a declined acknowledgement
    kFailed,    // no data header came, or a transfer failed or timed out
};

struct ReceivedMessage {
    std::uint64_t sequence = 0;    // arrival order over all connections, from 1
    std::uint32_t connection = 0;  // the endpoint's number for the connection, from 1
    Frame header{};                // the 32 bytes as they came
    std::uint32_t code = 0;
    std::uint32_t thirdWord = 0;
    std::uint32_t fourthWord = 0;
    std::uint32_t dataFlag = 0;
    HeaderAnswer answer = HeaderAnswer::kAccepted;
    DataState data = DataState::kNone;
    std::vector<std::uint8_t> block;  // the block's bytes as received
    // Set when the log dropped block for its size; block is then empty.
    std::optional<DataSummary> blockSummary;
    DecodedRecord record;  // block, decoded; empty without data

    // True for a probe: code 0.
    bool isProbe() const { return code == 0; }
    // Shorthands for the record's readers.
    std::optional<std::uint32_t> u32(std::uint32_t tag) const { return record.u32(tag); }
    std::optional<std::string> text(std::uint32_t tag) const { return record.text(tag); }
    std::optional<std::vector<std::uint8_t>> raw(std::uint32_t tag) const { return record.raw(tag); }
    std::optional<DecodedRecord> nested(std::uint32_t tag) const { return record.nested(tag); }
    std::vector<std::uint32_t> tags() const { return record.tags(); }
};

}  // namespace vemo::service

#endif
