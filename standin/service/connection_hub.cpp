#include "standin/service/connection_hub.h"

#include "standin/ipc/wait_set_api.h"
#include "standin/service/steady_time.h"
#include "transport/frame.h"
#include "transport/ipc_api.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <system_error>
#include <utility>

namespace vemo::service {

namespace {

// The server's stop wakes the accepting thread at once; the wait only
// bounds how long a lost wake-up could go unnoticed.
constexpr std::uint32_t kAcceptWaitMs = 5000;
constexpr std::uint32_t kReadyAtOnce = 256;
// The first take of a step fits a report at once; later ones are larger, so
// a big block takes few.
constexpr std::uint32_t kFirstTake = 64u * 1024;
constexpr std::uint32_t kLaterTake = 1u << 20;
// What one connection may bring in one turn of the loop; the rest waits for
// its next turn, so a fast sender cannot starve the others.
constexpr std::size_t kMostPerTurn = 4u << 20;
constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kRefusalReportNs = 1000 * kNsPerMs;
// How long a worker waits for the next step of a message before it gives
// the connection back to the loop.
constexpr std::int64_t kLingerNs = 2 * kNsPerMs;

}  // namespace

void ConnectionHub::Peer::close()
{
    // The exchange lets only the first caller through, so the handle is closed once even when
    // threads race here.
    if (!closed.exchange(true)) IPC_CloseConnection(handle);
}

ConnectionHub::ConnectionHub(Limits limits, Open open, Fault fault)
    : limits_(limits), open_(std::move(open)), fault_(std::move(fault))
{}

ConnectionHub::~ConnectionHub() { stop(); }

bool ConnectionHub::start(std::uint32_t server)
{
    if (waitSet_.load() != 0 || acceptor_.joinable() || waiter_.joinable()) return false;
    const std::uint32_t set = IPC_WaitSetCreate();
    if (set == 0) return false;
    stopping_.store(false);
    // Stored before the threads start, because waitLoop loads it right away.
    waitSet_.store(set);
    try {
        waiter_ = std::thread([this] { waitLoop(); });
        acceptor_ = std::thread([this, server] { acceptLoop(server); });
    } catch (const std::system_error&) {
        // Wakes and joins whichever thread did start and destroys the wait set, so that start can
        // be tried again.
        stop();
        return false;
    }
    return true;
}

void ConnectionHub::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    work_.notify_all();
    const std::uint32_t set = waitSet_.load();
    if (set != 0) IPC_WaitSetWake(set);
    if (acceptor_.joinable()) acceptor_.join();
    if (waiter_.joinable()) waiter_.join();

    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing makes a worker's sends on it fail at once.
        for (const auto& [number, peer] : peers_) peer->close();
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    std::vector<PeerPtr> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [number, peer] : peers_) gone.push_back(peer);
        while (!peers_.empty()) retire(peers_.begin()->second);
        ready_.clear();
        closing_.clear();
        freeWorkers_ = 0;
    }
    // Sessions end outside the lock: they may give bookings back.
    gone.clear();
    if (set != 0) IPC_WaitSetDestroy(waitSet_.exchange(0));
}

void ConnectionHub::acceptLoop(std::uint32_t server)
{
    while (!stopping()) {
        try {
            const std::uint32_t handle = IPC_ServerWaitForConnection(server, kAcceptWaitMs);
            if (IsValidConnection(handle)) takeOn(handle);
        } catch (const std::exception& e) {
            fault(std::string("accepting a connection failed: ") + e.what());
        } catch (...) {
            fault("accepting a connection failed");
        }
    }
}

std::string ConnectionHub::refusal(const std::string& why)
{
    refused_.fetch_add(1);
    ++refusedUntold_;
    const std::int64_t now = SteadyNowNs();
    if (lastRefusalNs_ != 0 && now - lastRefusalNs_ < kRefusalReportNs) return {};
    std::string text = "connection refused: " + why;
    if (refusedUntold_ > 1) text += " (" + std::to_string(refusedUntold_) + " refused since the last report)";
    refusedUntold_ = 0;
    lastRefusalNs_ = now;
    return text;
}

void ConnectionHub::takeOn(std::uint32_t handle)
{
    std::string trouble;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping()) {
            IPC_CloseConnection(handle);
            return;
        }
        const std::uint32_t process = IPC_ConnectionPeerProcess(handle);
        // Whoever is in stays in: a newcomer beyond a cap is turned away.
        // Counted before the close, so that a refused peer finds itself
        // counted.
        if (peers_.size() >= limits_.maxConnections) {
            trouble = refusal("the service holds its cap of " + std::to_string(limits_.maxConnections) +
                              " open connections");
            IPC_CloseConnection(handle);
        } else if (process != 0 && limits_.maxPerPeer != 0 && perProcess_[process] >= limits_.maxPerPeer) {
            trouble = refusal("process " + std::to_string(process) + " holds its share of " +
                              std::to_string(limits_.maxPerPeer) + " connections");
            IPC_CloseConnection(handle);
        } else {
            auto peer = std::make_shared<Peer>();
            peer->number = ++accepted_;
            peer->handle = handle;
            peer->process = process;
            peers_.emplace(peer->number, peer);
            byHandle_.emplace(handle, peer);
            if (process != 0) ++perProcess_[process];
            bool armed = false;
            try {
                peer->session = open_(handle, peer->number);
                if (peer->session) {
                    beginStep(*peer, peer->session->begin());
                    armed = arm(peer);
                }
            } catch (...) {
                // No memory for the session: this connection is not served.
            }
            if (!armed) {
                retire(peer);
                trouble = "connection " + std::to_string(peer->number) + " closed: it cannot be waited on";
            }
            changed_.notify_all();
        }
    }
    if (!trouble.empty()) fault(trouble);
}

std::int64_t ConnectionHub::stepDeadline(const Peer& peer) const
{
    if (peer.stepStartNs == 0) return 0;
    const auto have = static_cast<std::int64_t>(peer.inbox.size());
    const std::int64_t grace =
        limits_.minBytesPerSecond == 0 ? 0 : have * 1000 * kNsPerMs / static_cast<std::int64_t>(limits_.minBytesPerSecond);
    return peer.stepStartNs + limits_.stepMs * kNsPerMs + grace;
}

void ConnectionHub::setDeadline(const PeerPtr& peer, std::int64_t ns)
{
    if (peer->deadlineNs == ns) return;
    if (peer->deadlineNs != 0) deadlines_.erase({peer->deadlineNs, peer->number});
    peer->deadlineNs = ns;
    if (ns == 0) return;
    deadlines_.emplace(ns, peer->number);
    // A loop asleep past the new deadline is woken to wait for it.
    if (loopWakeNs_ != 0 && ns < loopWakeNs_) {
        loopWakeNs_ = 0;
        IPC_WaitSetWake(waitSet_.load());
    }
}

void ConnectionHub::beginStep(Peer& peer, Step step) const
{
    peer.inbox.clear();
    // A header buffer is kept; a block's goes with its bytes.
    if (peer.inbox.capacity() > kFirstTake) std::vector<std::uint8_t>().swap(peer.inbox);
    peer.need = step.bytes;
    peer.idle = step.idle;
    peer.stepStartNs = step.idle ? 0 : SteadyNowNs();
}

bool ConnectionHub::arm(const PeerPtr& peer)
{
    if (peer->need == 0 || peer->closed.load() || stopping()) return false;
    setDeadline(peer, stepDeadline(*peer));
    return IPC_WaitSetAdd(waitSet_.load(), peer->handle) != 0;
}

ConnectionHub::Pull ConnectionHub::pull(Peer& peer, std::int64_t lingerUntilNs)
{
    std::size_t taken = 0;
    while (peer.inbox.size() < peer.need && taken < kMostPerTurn) {
        const std::size_t have = peer.inbox.size();
        const auto take =
            static_cast<std::uint32_t>(std::min<std::size_t>(peer.need - have, have == 0 ? kFirstTake : kLaterTake));
        if (peer.inbox.capacity() < have + take) {
            // Doubling keeps the copies linear; never past the step's size.
            peer.inbox.reserve(
                std::min<std::size_t>(std::max<std::size_t>(have + take, peer.inbox.capacity() * 2), peer.need));
        }
        peer.inbox.resize(have + take);
        const std::int64_t lingerNs = lingerUntilNs - SteadyNowNs();
        const auto waitMs = lingerNs <= 0 ? 0u : static_cast<std::uint32_t>((lingerNs + kNsPerMs - 1) / kNsPerMs);
        const std::int32_t got = IPC_RecvAvailable(peer.handle, peer.inbox.data() + have, take, waitMs);
        if (got > 0) {
            peer.inbox.resize(have + static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
            if (peer.stepStartNs == 0) peer.stepStartNs = SteadyNowNs();
            continue;
        }
        peer.inbox.resize(have);
        if (got == -2) break;
        return Pull::kGone;
    }
    return peer.inbox.size() >= peer.need ? Pull::kComplete : Pull::kPartial;
}

void ConnectionHub::queue(const PeerPtr& peer, Job job)
{
    peer->busy = true;
    peer->job = job;
    setDeadline(peer, 0);
    ready_.push_back(peer);
    addWorkerIfNeeded();
    // One wake for one step: the others sleep on.
    work_.notify_one();
}

void ConnectionHub::waitLoop()
{
    std::vector<std::uint32_t> ready(kReadyAtOnce);
    while (!stopping()) {
        std::uint32_t waitMs = IPC_WAIT_FOREVER;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!closing_.empty()) {
                waitMs = 0;
            } else if (!deadlines_.empty()) {
                const std::int64_t left = deadlines_.begin()->first - SteadyNowNs();
                waitMs = left <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>((left + kNsPerMs - 1) / kNsPerMs, 60000));
            }
            loopWakeNs_ = waitMs == IPC_WAIT_FOREVER ? INT64_MAX : SteadyNowNs() + std::int64_t{waitMs} * kNsPerMs;
        }
        const std::int32_t count =
            IPC_WaitSetWait(waitSet_.load(), ready.data(), static_cast<std::uint32_t>(ready.size()), waitMs);
        if (count < 0) {
            if (!stopping()) fault("waiting on the connections failed");
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        loopWakeNs_ = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const auto found = byHandle_.find(ready[static_cast<std::size_t>(i)]);
            // Retired meanwhile, or reported twice.
            if (found == byHandle_.end() || found->second->busy) continue;
            queue(found->second, Job::kReady);
        }
        for (const PeerPtr& peer : closing_) {
            if (!peer->busy && byHandle_.contains(peer->handle)) queue(peer, Job::kClosed);
        }
        closing_.clear();
        const std::int64_t now = SteadyNowNs();
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            const auto found = peers_.find(deadlines_.begin()->second);
            if (found == peers_.end() || found->second->busy) {
                deadlines_.erase(deadlines_.begin());
                continue;
            }
            queue(found->second, Job::kTimedOut);
        }
    }
}

void ConnectionHub::addWorkerIfNeeded()
{
    // freeWorkers_ counts the threads not serving, including a new one that has yet to run. With 3
    // peers queued and 2 workers free one more is started, with 2 queued none is, and
    // limits_.workers caps the total.
    if (freeWorkers_ >= ready_.size() || workers_.size() >= limits_.workers) return;
    try {
        workers_.emplace_back([this] { work(); });
        ++freeWorkers_;
    } catch (const std::system_error&) {
        // The workers there are serve the queue in turn.
        if (workers_.empty()) fault("no thread to serve the connections");
    }
}

void ConnectionHub::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping() || !ready_.empty(); });
        if (stopping()) return;
        PeerPtr peer = std::move(ready_.front());
        ready_.pop_front();
        --freeWorkers_;
        const Job job = peer->closed.load() ? Job::kClosed : peer->job;
        lock.unlock();

        bool keep = job == Job::kReady;
        try {
            if (!keep) {
                peer->session->ended(job == Job::kTimedOut ? End::kTimedOut : End::kClosed, peer->inbox.size());
            } else {
                keep = serveSteps(*peer);
            }
        } catch (...) {
            // Out of memory or a failing handler: this connection ends, the
            // hub goes on.
            keep = false;
        }

        lock.lock();
        ++freeWorkers_;
        peer->busy = false;
        if (!byHandle_.contains(peer->handle)) continue;
        if (!keep || !arm(peer)) retire(peer);
    }
}

bool ConnectionHub::serveSteps(Peer& peer)
{
    // What the loop reported is taken without a wait. Once a step was
    // answered here, the next one of the same message is waited for a
    // moment, since a peer answers at once as a rule: a message then costs
    // one hand-over, not one a step. A peer slower than that costs a worker
    // no more than the moment once per answer (a trickle earns no wait), and
    // the loop takes its connection on. Between messages nothing is waited
    // for.
    for (bool first = true;; first = false) {
        if (peer.need == 0 || peer.closed.load() || stopping()) return false;
        if (!first && peer.idle) return true;
        const Pull pulled = pull(peer, first ? 0 : SteadyNowNs() + kLingerNs);
        if (pulled == Pull::kPartial) return true;
        if (pulled == Pull::kGone) {
            peer.session->ended(End::kClosed, peer.inbox.size());
            return false;
        }
        beginStep(peer, peer.session->received(peer.inbox));
    }
}

void ConnectionHub::retire(const PeerPtr& peer)
{
    // A copy: the maps may hold the last other reference.
    const PeerPtr kept = peer;
    IPC_WaitSetRemove(waitSet_.load(), kept->handle);
    kept->close();
    setDeadline(kept, 0);
    if (kept->process != 0) {
        const auto found = perProcess_.find(kept->process);
        if (found != perProcess_.end() && --found->second == 0) perProcess_.erase(found);
    }
    byHandle_.erase(kept->handle);
    peers_.erase(kept->number);
}

void ConnectionHub::fault(const std::string& what)
{
    if (!fault_) return;
    try {
        fault_(what);
    } catch (...) {
        // A failing reporter must not take the hub down with it.
    }
}

std::uint32_t ConnectionHub::acceptedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

std::uint32_t ConnectionHub::openCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::uint32_t>(peers_.size());
}

std::uint32_t ConnectionHub::busyCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t busy = 0;
    for (const auto& [number, peer] : peers_) {
        if (peer->busy) ++busy;
    }
    return busy;
}

bool ConnectionHub::waitForAccepted(std::uint32_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts connections taken on in total, so those closed since still count. True at once when
    // the count is already reached, false when the timeout passes first.
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

bool ConnectionHub::close(std::uint32_t number)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = peers_.find(number);
        if (found == peers_.end() || found->second->closed.load()) return false;
        // The loop ends its session; one being served ends when its worker
        // is done, which the close hurries.
        found->second->close();
        if (!found->second->busy) closing_.push_back(found->second);
    }
    IPC_WaitSetWake(waitSet_.load());
    return true;
}

void ConnectionHub::closeAll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [number, peer] : peers_) {
            if (peer->closed.load()) continue;
            peer->close();
            if (!peer->busy) closing_.push_back(peer);
        }
    }
    IPC_WaitSetWake(waitSet_.load());
}

}  // namespace vemo::service
