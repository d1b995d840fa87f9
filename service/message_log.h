// Every message the service received, in arrival order, with waits for the
// ones a test expects and a callback per message for tools that print them.
#ifndef VEMO_SERVICE_MESSAGE_LOG_H
#define VEMO_SERVICE_MESSAGE_LOG_H

#include "service/received_message.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

    /** Stamps the message with the next sequence number, keeps it, wakes the
     *  waiters and hands it to the callback. */
    void Append(ReceivedMessage message);

    /** A copy of every message so far. */
    std::vector<ReceivedMessage> Snapshot() const;

    /** The number of messages so far. */
    std::size_t Count() const;

    /** Waits until at least count messages arrived; false when the timeout
     *  passed first. */
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

    /** The first message from index from on that matches, waiting up to the
     *  timeout for one to arrive; none when none did. */
    std::optional<ReceivedMessage> WaitFor(const Predicate& match, std::chrono::milliseconds timeout,
                                           std::size_t from = 0) const;

    /** Waits until count messages from index from on match; those messages,
     *  or none when the timeout passed first. */
    std::optional<std::vector<ReceivedMessage>> WaitForMatching(const Predicate& match, std::size_t count,
                                                                std::chrono::milliseconds timeout,
                                                                std::size_t from = 0) const;

    /** The messages from index from on that match, without waiting. */
    std::vector<ReceivedMessage> Matching(const Predicate& match, std::size_t from = 0) const;

    /** Sets the routine called for each message as it arrives, in arrival
     *  order, on the thread that received it; null removes it. The callback
     *  may read the log but not set another callback. */
    void SetCallback(Callback callback);

private:
    std::vector<ReceivedMessage> MatchingLocked(const Predicate& match, std::size_t from) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedMessage> messages_;
    // Taken first by every append and held while the callback runs, so
    // messages reach it one at a time and in arrival order.
    std::mutex callbackMutex_;
    Callback callback_;
};

/** Matches messages with code. */
MessageLog::Predicate WithCode(std::uint32_t code);

}  // namespace vemo::service

#endif
