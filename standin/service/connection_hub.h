// The connections of a server, served without a thread apiece and without a
// thread ever waiting on a peer. One thread accepts; one event loop waits on
// every open connection at once and gathers what each one's current step
// needs (a frame, a block) as its bytes arrive, under a deadline per step; a
// small pool of workers decides what a whole step means and answers it. An
// idle connection costs no thread and no wake-up, and a peer that stalls
// halfway holds only its own connection, until its deadline ends it.
//
// Open connections are capped, and so is what one peer process may hold of
// them. At either cap the newcomer is refused: a connection already open is
// never closed to make room.
#ifndef VEMO_SERVICE_CONNECTION_HUB_H
#define VEMO_SERVICE_CONNECTION_HUB_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vemo::service {

class ConnectionHub {
public:
    struct Limits {
        std::uint32_t maxConnections = 4096;
        // Connections one peer process may hold; 0: no share of its own.
        std::uint32_t maxPerPeer = 512;
        // Workers, started as steps need them; each serves one at a time.
        std::uint32_t workers = 32;
        // A step's time from its start (an idle step: from its first byte).
        std::uint32_t stepMs = 1000;
        // A step's time grows by a second for every this many bytes that
        // came, so a block must arrive at least this fast.
        std::uint64_t minBytesPerSecond = 1u << 20;
    };

    // What a connection waits for next: bytes 0 ends the connection. An
    // idle step (the next message's first frame) has no deadline until its
    // first byte arrives.
    struct Step {
        std::uint32_t bytes = 0;
        bool idle = false;
    };
    // Why a step ended without its bytes.
    enum class End {
        kClosed,    // the peer went, or the connection was closed here
        kTimedOut,  // its deadline passed
    };

    // One connection's own part, called on a worker, one call at a time.
    class Session {
    public:
        virtual ~Session() = default;
        // The first step.
        virtual Step begin() = 0;
        // The step's bytes came whole; the next step.
        virtual Step received(std::vector<std::uint8_t>& bytes) = 0;
        // The step ended with have of its bytes; the connection then closes.
        virtual void ended(End why, std::size_t have) = 0;
    };
    // Makes the session of a connection (numbered from 1 in order of
    // arrival).
    using Open = std::function<std::unique_ptr<Session>(std::uint32_t handle, std::uint32_t number)>;
    // Told of trouble the hub survives.
    using Fault = std::function<void(const std::string&)>;

    ConnectionHub(Limits limits, Open open, Fault fault);
    // Stops, as stop().
    ~ConnectionHub();
    ConnectionHub(const ConnectionHub&) = delete;
    ConnectionHub& operator=(const ConnectionHub&) = delete;

    // Starts taking the connections of server; false when the hub runs
    // already or its threads could not start.
    bool start(std::uint32_t server);
    // Stops accepting and serving, closes every connection and waits for
    // all threads. Stop the server first, so the accepting thread wakes.
    void stop();

    // Connections accepted in all, closed ones included.
    std::uint32_t acceptedCount() const;
    // Connections refused at a cap.
    std::uint32_t refusedCount() const { return refused_.load(); }
    // Connections open now.
    std::uint32_t openCount() const;
    // Connections with a step being served now.
    std::uint32_t busyCount() const;
    // Waits until count connections were accepted in all.
    bool waitForAccepted(std::uint32_t count, std::chrono::milliseconds timeout) const;
    // Closes the open connection of that number; false when there is none.
    bool close(std::uint32_t number);
    // Closes every open connection; the hub goes on accepting.
    void closeAll();

private:
    // What a worker is to do with a peer.
    enum class Job { kReady, kTimedOut, kClosed };
    struct Peer {
        std::uint32_t number = 0;
        std::uint32_t handle = 0;
        std::uint32_t process = 0;
        std::unique_ptr<Session> session;
        // The step being gathered: touched only by the peer's worker, or
        // under mutex_ while it is armed.
        std::vector<std::uint8_t> inbox;
        std::uint32_t need = 0;
        bool idle = false;
        std::int64_t stepStartNs = 0;  // 0: an idle step without a byte yet
        std::int64_t deadlineNs = 0;   // 0: none; mutex_ held
        // Set by the loop for the worker, mutex_ held.
        bool busy = false;  // queued or being served
        Job job = Job::kReady;
        std::atomic<bool> closed{false};
        // Closes the handle once, whoever asks first.
        void close();
    };
    using PeerPtr = std::shared_ptr<Peer>;
    enum class Pull { kPartial, kComplete, kGone };

    void acceptLoop(std::uint32_t server);
    void takeOn(std::uint32_t handle);
    void waitLoop();
    // Takes what has arrived for the peer's step, waiting for more until
    // lingerUntilNs; by the peer's worker.
    Pull pull(Peer& peer, std::int64_t lingerUntilNs);
    void work();
    // Takes the peer's steps and serves each that came whole; false when
    // the connection is to end.
    bool serveSteps(Peer& peer);
    // Sets the peer's next step; by whoever owns the peer.
    void beginStep(Peer& peer, Step step) const;
    // Arms the peer for its step, under a deadline; mutex_ held. False
    // when the connection is to end.
    bool arm(const PeerPtr& peer);
    void setDeadline(const PeerPtr& peer, std::int64_t ns);
    std::int64_t stepDeadline(const Peer& peer) const;
    // Hands the peer to a worker; mutex_ held.
    void queue(const PeerPtr& peer, Job job);
    // Forgets an open peer and closes it; mutex_ held.
    void retire(const PeerPtr& peer);
    // Starts a worker when none is free; mutex_ held.
    void addWorkerIfNeeded();
    // Tells of a refusal, at most once a second; mutex_ held.
    std::string refusal(const std::string& why);
    void fault(const std::string& what);
    bool stopping() const { return stopping_.load(); }

    const Limits limits_;
    const Open open_;
    const Fault fault_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> waitSet_{0};
    std::atomic<std::uint32_t> refused_{0};
    std::thread acceptor_;
    std::thread waiter_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // accepted_ moved on
    std::condition_variable work_;             // ready_ filled, or stopping
    std::map<std::uint32_t, PeerPtr> peers_;   // by number
    std::unordered_map<std::uint32_t, PeerPtr> byHandle_;
    std::unordered_map<std::uint32_t, std::uint32_t> perProcess_;
    std::set<std::pair<std::int64_t, std::uint32_t>> deadlines_;  // (ns, number)
    std::vector<PeerPtr> closing_;  // closed here while armed
    std::deque<PeerPtr> ready_;
    std::vector<std::thread> workers_;
    std::uint32_t freeWorkers_ = 0;
    std::uint32_t accepted_ = 0;
    std::int64_t lastRefusalNs_ = 0;
    // When the loop wakes by itself; 0 while it is awake.
    std::int64_t loopWakeNs_ = 0;
    std::uint32_t refusedUntold_ = 0;
};

}  // namespace vemo::service

#endif
