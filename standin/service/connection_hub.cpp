/*
 * Serves many connections with a limited set of threads. An accepting thread enters each new
 * connection in open_, byHandle_ and the wait set; a waiting thread turns ready handles into
 * entries of the ready_ queue; workers, started as the queue needs them, take an entry, run serve_
 * with the mutex released, and then put the handle back in the wait set or retire the peer. mutex_
 * guards the maps, the queue, the worker count and each peer's busy and idleSince. stop ends the
 * two feeding threads before the workers.
 */
#include "standin/service/connection_hub.h"

#include "standin/ipc/wait_set_api.h"
#include "standin/service/steady_time.h"
#include "transport/frame.h"
#include "transport/ipc_api.h"

#include <exception>
#include <system_error>
#include <utility>

namespace vemo::service {

namespace {

// The server's stop wakes the accepting thread at once; the wait only
// bounds how long a lost wake-up could go unnoticed.
constexpr std::uint32_t kAcceptWaitMs = 5000;
constexpr std::uint32_t kReadyAtOnce = 256;

}  // namespace

void ConnectionHub::Peer::close()
{
    // The exchange lets only the first caller through, so the handle is closed once even when
    // threads race here.
    if (!closed.exchange(true)) IPC_CloseConnection(handle);
}

ConnectionHub::ConnectionHub(Limits limits, Serve serve, Fault fault)
    : limits_(limits), serve_(std::move(serve)), fault_(std::move(fault))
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
        // Set under the mutex so that a worker cannot check the flag, find nothing to do and then
        // miss the notification before it sleeps.
        stopping_.store(true);
    }
    work_.notify_all();
    const std::uint32_t set = waitSet_.load();
    if (set != 0) IPC_WaitSetWake(set);
    // These two threads add the peers and the workers, so once both are joined nothing new can
    // enter open_ or workers_ while they are emptied below.
    if (acceptor_.joinable()) acceptor_.join();
    if (waiter_.joinable()) waiter_.join();

    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing wakes a worker blocked in a transfer on it.
        for (const auto& [number, peer] : open_) peer->close();
        workers.swap(workers_);
    }
    // Joined without the mutex, which each worker needs to take again before it can return.
    for (auto& worker : workers) worker.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!open_.empty()) retire(open_.begin()->second);
        ready_.clear();
        freeWorkers_ = 0;
    }
    // Destroyed last, because retire still removes handles from the set.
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

void ConnectionHub::takeOn(std::uint32_t handle)
{
    // Filled under the lock but reported after it, so that a slow reporter does not hold up the
    // other threads here.
    std::string trouble;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping()) {
            IPC_CloseConnection(handle);
            return;
        }
        if (open_.size() >= limits_.maxConnections) {
            // Room is made by the connection that has waited longest for
            // its next message; one being served is never cut off.
            PeerPtr longest;
            // A smaller idleSince means a longer wait: of two idle peers stamped 100 and 250, the
            // one with 100 is retired.
            for (const auto& [number, peer] : open_) {
                if (!peer->busy && (!longest || peer->idleSince < longest->idleSince)) longest = peer;
            }
            if (!longest) {
                IPC_CloseConnection(handle);
                trouble = "connection refused: all " + std::to_string(open_.size()) + " open connections are busy";
            } else {
                retire(longest);
            }
        }
        if (trouble.empty()) {
            auto peer = std::make_shared<Peer>();
            // A refused connection gets no number. One that fails to enter the wait set below has
            // used its number up and still counts as accepted.
            peer->number = ++accepted_;
            peer->handle = handle;
            peer->idleSince = SteadyNowNs();
            open_.emplace(peer->number, peer);
            byHandle_.emplace(handle, peer);
            if (IPC_WaitSetAdd(waitSet_.load(), handle) == 0) {
                retire(peer);
                trouble = "connection " + std::to_string(peer->number) + " closed: it cannot be waited on";
            }
            changed_.notify_all();
        }
    }
    if (!trouble.empty()) fault(trouble);
}

void ConnectionHub::waitLoop()
{
    std::vector<std::uint32_t> ready(kReadyAtOnce);
    while (!stopping()) {
        const std::int32_t count =
            IPC_WaitSetWait(waitSet_.load(), ready.data(), static_cast<std::uint32_t>(ready.size()), IPC_WAIT_FOREVER);
        if (count < 0) {
            if (!stopping()) fault("waiting on the connections failed");
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::int32_t i = 0; i < count; ++i) {
            const auto found = byHandle_.find(ready[static_cast<std::size_t>(i)]);
            // Retired meanwhile, or reported twice.
            if (found == byHandle_.end() || found->second->busy) continue;
            // Marked when queued, not when served: takeOn then cannot retire a peer that is still
            // waiting in ready_, and a second report of it is skipped above.
            found->second->busy = true;
            ready_.push_back(found->second);
            addWorkerIfNeeded();
        }
        if (count > 0) work_.notify_all();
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
        // Counted down before the lock is released, so the waiter sees this thread as taken when
        // it decides whether to start another.
        --freeWorkers_;
        lock.unlock();

        bool keep = false;
        // A peer closed while it was queued skips serve_ and is retired below, since keep stays
        // false.
        if (!peer->closed.load()) {
            try {
                keep = serve_(peer->handle, peer->number);
            } catch (...) {
                // Out of memory or a failing handler: this connection ends,
                // the hub goes on.
            }
        }

        lock.lock();
        ++freeWorkers_;
        peer->busy = false;
        peer->idleSince = SteadyNowNs();
        if (!byHandle_.contains(peer->handle)) continue;
        // Adding to the wait set comes last in the condition, so only a peer that is to be kept
        // goes back in. busy was cleared under this same lock, so the waiter, which needs the
        // mutex, finds the peer idle when it is reported again.
        if (!keep || peer->closed.load() || stopping() || IPC_WaitSetAdd(waitSet_.load(), peer->handle) == 0) {
            retire(peer);
        }
    }
}

// Expects mutex_ to be held. After this the hub no longer knows the peer by handle or by number.
void ConnectionHub::retire(const PeerPtr& peer)
{
    // A copy: the maps may hold the last other reference.
    const PeerPtr kept = peer;
    IPC_WaitSetRemove(waitSet_.load(), kept->handle);
    kept->close();
    byHandle_.erase(kept->handle);
    open_.erase(kept->number);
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
    return static_cast<std::uint32_t>(open_.size());
}

std::uint32_t ConnectionHub::busyCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t busy = 0;
    for (const auto& [number, peer] : open_) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(number);
    if (found == open_.end() || found->second->closed.load()) return false;
    // A connection being served is retired by its worker, which the close
    // wakes.
    if (found->second->busy) {
        found->second->close();
    } else {
        retire(found->second);
    }
    return true;
}

void ConnectionHub::closeAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // retire erases from open_, which would invalidate the loop over it, so the idle peers are
    // gathered first.
    std::vector<PeerPtr> idle;
    for (const auto& [number, peer] : open_) {
        if (peer->busy) {
            peer->close();
        } else {
            idle.push_back(peer);
        }
    }
    for (const auto& peer : idle) retire(peer);
}

}  // namespace vemo::service
