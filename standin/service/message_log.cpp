#include "standin/service/message_log.h"

#include <utility>

namespace vemo::service {

void SummariseLargeData(ReceivedMessage& message, std::size_t keepUpTo)
{
    if (message.block.size() > keepUpTo) {
        message.blockSummary = SummariseData(message.block.data(), message.block.size());
        // Swapping with an empty vector releases the memory, which clear() would not; the summary
        // has to be taken first.
        std::vector<std::uint8_t>().swap(message.block);
    }
    for (RecordField& field : message.record.fields) {
        if (field.bytes.size() <= keepUpTo) continue;
        field.summary = SummariseData(field.bytes.data(), field.bytes.size());
        std::vector<std::uint8_t>().swap(field.bytes);
    }
}

std::size_t DataBytes(const ReceivedMessage& message)
{
    std::size_t bytes = message.block.capacity();
    for (const RecordField& field : message.record.fields) bytes += field.bytes.capacity();
    return bytes;
}

void MessageLog::append(ReceivedMessage message)
{
    std::lock_guard<std::mutex> order(callbackMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        message.sequence = dropped_ + messages_.size() + 1;
    }
    // The callback sees the whole message first; then the one copy kept is
    // trimmed, so no second copy of a large block is ever made.
    if (callback_) callback_(message);
    SummariseLargeData(message, limits_.keepDataUpTo);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keptBytes_ += DataBytes(message);
        messages_.push_back(std::move(message));
        while (messages_.size() > 1 && (messages_.size() > limits_.maxMessages || keptBytes_ > limits_.maxBytes)) {
            keptBytes_ -= DataBytes(messages_.front());
            messages_.pop_front();
            ++dropped_;
        }
    }
    arrived_.notify_all();
}

std::vector<ReceivedMessage> MessageLog::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<ReceivedMessage>(messages_.begin(), messages_.end());
}

std::size_t MessageLog::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_ + messages_.size();
}

std::size_t MessageLog::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::size_t MessageLog::keptDataBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return keptBytes_;
}

bool MessageLog::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return dropped_ + messages_.size() >= count; });
}

std::vector<ReceivedMessage> MessageLog::matchingLocked(const Predicate& match, std::size_t from) const
{
    std::vector<ReceivedMessage> found;
    for (std::size_t i = position(from); i < messages_.size(); ++i) {
        if (match(messages_[i])) found.push_back(messages_[i]);
    }
    return found;
}

std::optional<ReceivedMessage> MessageLog::waitFor(const Predicate& match, std::chrono::milliseconds timeout,
                                                   std::size_t from) const
{
    // A count of 1 guarantees that front() exists on success.
    auto found = waitForMatching(match, 1, timeout, from);
    if (!found) return std::nullopt;
    return found->front();
}

std::optional<std::vector<ReceivedMessage>> MessageLog::waitForMatching(const Predicate& match, std::size_t count,
                                                                        std::chrono::milliseconds timeout,
                                                                        std::size_t from) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<ReceivedMessage> found;
    // Only the messages that arrived since the last look are tested again,
    // counted over all messages so that drops do not shift them.
    std::size_t seen = from;
    const bool enough = arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t total = dropped_ + messages_.size(); seen < total; ++seen) {
            // A message dropped before this waiter looked is passed over untested.
            if (seen < dropped_) continue;
            if (match(messages_[seen - dropped_])) found.push_back(messages_[seen - dropped_]);
        }
        return found.size() >= count;
    });
    // Matches found before a time-out are discarded.
    if (!enough) return std::nullopt;
    // One look can find more than asked for; the earliest count matches are kept.
    found.resize(count);
    return found;
}

std::vector<ReceivedMessage> MessageLog::matching(const Predicate& match, std::size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return matchingLocked(match, from);
}

void MessageLog::setCallback(Callback callback)
{
    // Waits for a running callback, so the old one is not called again once this returns.
    std::lock_guard<std::mutex> order(callbackMutex_);
    callback_ = std::move(callback);
}

MessageLog::Predicate WithCode(std::uint32_t code)
{
    return [code](const ReceivedMessage& message) { return message.code == code; };
}

}  // namespace vemo::service
