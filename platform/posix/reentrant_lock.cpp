#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

namespace vemo::platform {

namespace {

// A ticket lock: each thread that must wait draws the next ticket, and the
// lock passes to the tickets in turn, so threads enter in the order in which
// they arrived and a thread that leaves cannot take the lock straight back
// ahead of one that waits.
//
// Sleepers wait on one of a few words chosen by their ticket, so a hand-over
// wakes the thread whose turn it is and not every waiter. The thread next in
// line is woken early and spins for a short while: a request on the service
// connection usually ends within that time, and a thread that is already
// running takes over without the delay of being woken.
struct TicketLock {
    static constexpr std::uint32_t kWakeWords = 16;

    std::atomic<std::uint32_t> nextTicket{0};
    std::atomic<std::uint32_t> serving{0};
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;  // only touched by the owner
    std::atomic<std::uint32_t> wake[kWakeWords] = {};

    std::atomic<std::uint32_t>& WakeWord(std::uint32_t ticket) { return wake[ticket % kWakeWords]; }

    // Tells the holder of ticket that something changed for it.
    void Nudge(std::uint32_t ticket)
    {
        WakeWord(ticket).fetch_add(1, std::memory_order_release);
        WakeWord(ticket).notify_all();
    }
};

static_assert(sizeof(TicketLock) <= 128, "the lock's storage is too small");
static_assert(alignof(TicketLock) <= 16, "the lock's storage is not aligned enough");
static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the owner must be a plain word");

// How long the thread next in line spins before it sleeps.
constexpr auto kSpinBudget = std::chrono::microseconds(200);

TicketLock& Held(unsigned char* storage) { return *std::launder(reinterpret_cast<TicketLock*>(storage)); }

bool SpinUntilServed(const TicketLock& lock, std::uint32_t ticket)
{
    const auto end = std::chrono::steady_clock::now() + kSpinBudget;
    for (unsigned round = 1;; ++round) {
        if (lock.serving.load(std::memory_order_acquire) == ticket) return true;
        if (round % 8 == 0 && std::chrono::steady_clock::now() >= end) return false;
        // Gives way to the holder, and to anything else runnable on a busy
        // machine.
        std::this_thread::yield();
    }
}

}  // namespace

void ReentrantLock::setUp()
{
    // Building the lock again would pull it from under a thread holding it.
    if (ready()) {
        return;
    }
    new (storage_) TicketLock();
    ready_.store(true, std::memory_order_release);
}

void ReentrantLock::tearDown()
{
    if (!ready()) {
        return;
    }
    ready_.store(false, std::memory_order_release);
    Held(storage_).~TicketLock();
}

void ReentrantLock::enter()
{
    TicketLock& lock = Held(storage_);
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id there.
    if (lock.owner.load(std::memory_order_relaxed) == self) {
        ++lock.depth;
        return;
    }
    // Drawing a ticket and then reading whose turn it is pairs with leave()
    // publishing the turn and then reading the tickets drawn (both in the
    // single total order): either leave() sees this ticket and wakes it, or
    // this thread sees the turn it is given.
    const std::uint32_t ticket = lock.nextTicket.fetch_add(1);
    if (lock.serving.load() != ticket) {
        waiters_.fetch_add(1, std::memory_order_relaxed);
        bool spun = false;
        for (;;) {
            auto& word = lock.WakeWord(ticket);
            const std::uint32_t seen = word.load(std::memory_order_acquire);
            const std::uint32_t serving = lock.serving.load(std::memory_order_acquire);
            if (serving == ticket) break;
            if (!spun && ticket - serving == 1) {
                spun = true;
                if (SpinUntilServed(lock, ticket)) break;
                continue;
            }
            // Nudged once the ticket is next in line, and again when served.
            word.wait(seen, std::memory_order_acquire);
        }
        waiters_.fetch_sub(1, std::memory_order_relaxed);
    }
    lock.owner.store(self, std::memory_order_relaxed);
    lock.depth = 1;
}

void ReentrantLock::leave()
{
    TicketLock& lock = Held(storage_);
    if (--lock.depth > 0) {
        return;
    }
    lock.owner.store(std::thread::id(), std::memory_order_relaxed);
    const std::uint32_t next = lock.serving.load(std::memory_order_relaxed) + 1;
    lock.serving.store(next);
    // Nobody waits when nobody has drawn a later ticket.
    const std::uint32_t drawn = lock.nextTicket.load();
    if (drawn - next == 0) return;
    lock.Nudge(next);
    // The one after it starts spinning while the new owner works.
    if (drawn - next > 1) lock.Nudge(next + 1);
}

}  // namespace vemo::platform
