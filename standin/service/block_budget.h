// The bytes that received blocks may hold at once, over all connections. A
// block's whole announced size is booked before it is accepted, so the sum
// of what the blocks in flight can grow to never passes the limit, however
// many peers announce large blocks together. The bound is shared fairly: a
// reserve at the top is kept for ordinary blocks (up to kOrdinaryBlockSize,
// a settings block among them), so large bookings cannot keep them out, and
// no one booking may take more than a share of the whole.
#ifndef VEMO_SERVICE_BLOCK_BUDGET_H
#define VEMO_SERVICE_BLOCK_BUDGET_H

#include <cstdint>
#include <mutex>

namespace vemo::service {

class BlockBudget {
public:
    // Blocks up to this size may book the reserve too.
    static constexpr std::uint64_t kOrdinaryBlockSize = 1u << 20;

    // A budget of limit bytes, reserve of them for ordinary blocks alone,
    // and at most share (0: the whole limit) for one booking.
    explicit BlockBudget(std::uint64_t limit, std::uint64_t reserve = 0, std::uint64_t share = 0)
        : limit_(limit), reserve_(reserve < limit ? reserve : limit), share_(share == 0 || share > limit ? limit : share)
    {}
    BlockBudget(const BlockBudget&) = delete;
    BlockBudget& operator=(const BlockBudget&) = delete;

    // Books bytes; false, with nothing booked, when they would pass the
    // limit, the reserve (for a large block) or the share.
    bool book(std::uint64_t bytes);
    // Gives booked bytes back.
    void release(std::uint64_t bytes);
    // The bytes booked now.
    std::uint64_t booked() const;
    std::uint64_t limit() const { return limit_; }

    // One block's booking, given back when it goes.
    class Booking {
    public:
        explicit Booking(BlockBudget* budget) : budget_(budget) {}
        Booking(const Booking&) = delete;
        Booking& operator=(const Booking&) = delete;
        ~Booking() { clear(); }

        // Books bytes in place of what this booking held; true without a
        // budget.
        bool take(std::uint64_t bytes);
        // Gives the booked bytes back.
        void clear();
        // The bytes booked now.
        std::uint64_t bytes() const { return bytes_; }

    private:
        BlockBudget* budget_;
        std::uint64_t bytes_ = 0;
    };

private:
    const std::uint64_t limit_;
    const std::uint64_t reserve_;
    const std::uint64_t share_;
    mutable std::mutex mutex_;
    std::uint64_t booked_ = 0;
};

}  // namespace vemo::service

#endif
