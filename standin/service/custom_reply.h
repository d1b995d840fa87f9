// How the service answers a component's custom command: the reply record it
// sends back on the same connection, or none at all.
#ifndef VEMO_SERVICE_CUSTOM_REPLY_H
#define VEMO_SERVICE_CUSTOM_REPLY_H

#include "standin/service/received_message.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vemo::service {

struct CustomReply {
    enum class Kind {
        kEcho,          // field 1001 holds the command's data (field 1002)
        kBytes,         // field 1001 holds bytes
        kWithoutField,  // a reply record without field 1001
        kNever,         // no reply ever
    };
    Kind kind = Kind::kEcho;
    std::vector<std::uint8_t> data;
    // How long the service waits, once the data header of its reply was
    // accepted, before it sends the block: a service under load.
    std::chrono::milliseconds blockDelay{0};
    // Held back until ServiceEndpoint::releaseHeldReplies lets it go: a
    // reply that comes when the component no longer waits for it.
    bool held = false;

    static CustomReply echo() { return {}; }
    static CustomReply bytes(std::vector<std::uint8_t> reply) { return {Kind::kBytes, std::move(reply)}; }
    static CustomReply withoutField() { return {Kind::kWithoutField, {}}; }
    static CustomReply never() { return {Kind::kNever, {}}; }

    CustomReply withBlockDelay(std::chrono::milliseconds delay) const
    {
        CustomReply reply = *this;
        reply.blockDelay = delay;
        return reply;
    }
    CustomReply heldBack() const
    {
        CustomReply reply = *this;
        reply.held = true;
        return reply;
    }
};

// The reply record for command as reply says, or none for a reply that is
// never sent.
std::optional<std::vector<std::uint8_t>> BuildCustomReply(const CustomReply& reply, const ReceivedMessage& command);

}  // namespace vemo::service

#endif
