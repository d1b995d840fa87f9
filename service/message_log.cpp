/*
 * Keeps received messages in a vector that only grows and lets threads wait for those that match.
 * Append takes callbackMutex_ first and mutex_ second, then drops mutex_ before the callback runs,
 * so the callback can read the log. Readers and waiters take mutex_ alone and return copies.
 */
#include "service/message_log.h"

#include <utility>

namespace vemo::service {

void MessageLog::Append(ReceivedMessage message)
{
    std::lock_guard<std::mutex> order(callbackMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbering starts at 1, so the message at index 0 has sequence 1, and a message's
        // sequence passed as from starts a search at the one after it.
        message.sequence = messages_.size() + 1;
        // Copied, not moved, because the callback still needs message after mutex_ is released.
        messages_.push_back(message);
    }
    arrived_.notify_all();
    if (callback_) callback_(message);
}

std::vector<ReceivedMessage> MessageLog::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::size_t MessageLog::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

bool MessageLog::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

std::vector<ReceivedMessage> MessageLog::MatchingLocked(const Predicate& match, std::size_t from) const
{
    std::vector<ReceivedMessage> found;
    for (std::size_t i = from; i < messages_.size(); ++i) {
        if (match(messages_[i])) found.push_back(messages_[i]);
    }
    return found;
}

std::optional<ReceivedMessage> MessageLog::WaitFor(const Predicate& match, std::chrono::milliseconds timeout,
                                                   std::size_t from) const
{
    auto found = WaitForMatching(match, 1, timeout, from);
    if (!found) return std::nullopt;
    return found->front();
}

std::optional<std::vector<ReceivedMessage>> MessageLog::WaitForMatching(const Predicate& match, std::size_t count,
                                                                        std::chrono::milliseconds timeout,
                                                                        std::size_t from) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<ReceivedMessage> found;
    // Only the messages that arrived since the last look are tested again.
    std::size_t seen = from;
    // The condition is tested before the first wait, so messages already in the log count even
    // with a zero timeout.
    const bool enough = arrived_.wait_for(lock, timeout, [&] {
        for (; seen < messages_.size(); ++seen) {
            if (match(messages_[seen])) found.push_back(messages_[seen]);
        }
        return found.size() >= count;
    });
    if (!enough) return std::nullopt;
    // One wake-up can find more than was asked: with count 2 and three matches, the first two are
    // kept.
    found.resize(count);
    return found;
}

std::vector<ReceivedMessage> MessageLog::Matching(const Predicate& match, std::size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return MatchingLocked(match, from);
}

void MessageLog::SetCallback(Callback callback)
{
    // Waits for a running callback to finish, so the old one is no longer called once this
    // returns. Called from inside a callback, it would lock a mutex its own thread holds.
    std::lock_guard<std::mutex> order(callbackMutex_);
    callback_ = std::move(callback);
}

MessageLog::Predicate WithCode(std::uint32_t code)
{
    return [code](const ReceivedMessage& message) { return message.code == code; };
}

}  // namespace vemo::service
