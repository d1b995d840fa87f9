#include "standin/service/block_budget.h"

namespace vemo::service {

bool BlockBudget::book(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > share_) return false;
    // By subtraction, so that no sum can wrap.
    const std::uint64_t room = limit_ - booked_;
    if (bytes > room) return false;
    if (bytes > kOrdinaryBlockSize && (room < reserve_ || bytes > room - reserve_)) return false;
    booked_ += bytes;
    return true;
}

void BlockBudget::release(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stops at 0 instead of wrapping: releasing 50 with 30 booked leaves 0.
    booked_ -= bytes <= booked_ ? bytes : booked_;
}

std::uint64_t BlockBudget::booked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return booked_;
}

bool BlockBudget::Booking::take(std::uint64_t bytes)
{
    // The old share goes back first, so a refused take leaves this booking empty, not at its
    // former size.
    clear();
    if (budget_ == nullptr) return true;
    if (!budget_->book(bytes)) return false;
    bytes_ = bytes;
    return true;
}

void BlockBudget::Booking::clear()
{
    if (budget_ != nullptr && bytes_ != 0) budget_->release(bytes_);
    bytes_ = 0;
}

}  // namespace vemo::service
