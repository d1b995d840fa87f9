// The messages the service received, in arrival order, with waits for the
// ones a test expects and a callback per message for tools that print them.
// A service left running must not grow without end: the log keeps the most
// recent messages only, within a count and a byte bound, one copy of each,
// and keeps large data blocks as their size and digest.
#ifndef VEMO_SERVICE_MESSAGE_LOG_H
#define VEMO_SERVICE_MESSAGE_LOG_H

#include "standin/service/received_message.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vemo::service {

// Predicates run under the log's lock and must not call the log.
class MessageLog {
public:
    using Predicate = std::function<bool(const ReceivedMessage&)>;
    using Callback = std::function<void(const ReceivedMessage&)>;

    struct Limits {
        // Older messages are dropped beyond this many.
        std::size_t maxMessages = 10000;
        // A block larger than this is kept as its size and digest, and so is
        // every field of its record that is larger.
        std::size_t keepDataUpTo = 64 * 1024;
        // Older messages are dropped while the data bytes kept (blocks and
        // decoded fields) pass this; the newest is always kept.
        std::size_t maxBytes = 64u * 1024 * 1024;
    };

    MessageLog() = default;
    explicit MessageLog(Limits limits) : limits_(limits) {}

    // Stamps the message with the next sequence number, keeps it (its large
    // data summarised), wakes the waiters and hands it whole to the
    // callback.
    void append(ReceivedMessage message);

    // A copy of every message still kept.
    std::vector<ReceivedMessage> snapshot() const;

    // The number of messages so far, dropped ones included. Indexes in the
    // calls below count the same way: index i is the message with sequence
    // number i + 1.
    std::size_t count() const;

    // The number of messages dropped to stay within the limit.
    std::size_t dropped() const;

    // The data bytes the kept messages hold, blocks and decoded fields.
    std::size_t keptDataBytes() const;

    // Waits until at least count messages arrived; false when the timeout
    // passed first.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

    // The first message from index from on that matches, waiting up to the
    // timeout for one to arrive; none when none did.
    std::optional<ReceivedMessage> waitFor(const Predicate& match, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) const;

    // Waits until count messages from index from on match; those messages,
    // or none when the timeout passed first.
    std::optional<std::vector<ReceivedMessage>> waitForMatching(const Predicate& match, std::size_t count,
                                                                std::chrono::milliseconds timeout,
                                                                std::size_t from = 0) const;

    // The messages from index from on that match, without waiting.
    std::vector<ReceivedMessage> matching(const Predicate& match, std::size_t from = 0) const;

    // Sets the routine called for each message as it arrives, in arrival
    // order, on the thread that received it; null removes it. The callback
    // may read the log but not set another callback.
    void setCallback(Callback callback);

private:
    std::vector<ReceivedMessage> matchingLocked(const Predicate& match, std::size_t from) const;
    // Where index from lies in messages_: dropped ones are skipped.
    std::size_t position(std::size_t from) const { return from > dropped_ ? from - dropped_ : 0; }

    Limits limits_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<ReceivedMessage> messages_;
    std::size_t dropped_ = 0;
    std::size_t keptBytes_ = 0;
    // Taken first by every append and held while the callback runs, so
    // messages reach it one at a time and in arrival order.
    std::mutex callbackMutex_;
    Callback callback_;
};

// The data bytes a message holds: its block and its decoded fields.
std::size_t DataBytes(const ReceivedMessage& message);

// Replaces raw and every decoded field larger than keepUpTo bytes by its
// size and digest.
void SummariseLargeData(ReceivedMessage& message, std::size_t keepUpTo);

// Matches messages with code.
MessageLog::Predicate WithCode(std::uint32_t code);

}  // namespace vemo::service

#endif
