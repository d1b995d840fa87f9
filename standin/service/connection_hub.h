// The connections of a server, served without a thread apiece: one thread
// accepts, one waits on every open connection at once, and a small pool of
// workers serves the connections that have a message in flight. An idle
// connection costs no thread and no wake-up.
//
// Open connections are capped: at the cap, the connection idle longest is
// closed to make room, so a silent crowd never keeps a working peer out. A
// new connection is refused only when every open one is being served.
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
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vemo::service {

class ConnectionHub {
public:
    struct Limits {
        std::uint32_t maxConnections = 4096;
        // Workers, started as messages need them; each serves one message at
        // a time.
        std::uint32_t workers = 32;
    };
    // Serves what arrived on a connection (numbered from 1 in order of
    // arrival): typically one message. False ends the connection.
    using Serve = std::function<bool(std::uint32_t handle, std::uint32_t number)>;
    // Told of trouble the hub survives.
    using Fault = std::function<void(const std::string&)>;

    ConnectionHub(Limits limits, Serve serve, Fault fault);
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
    // Connections open now.
    std::uint32_t openCount() const;
    // Connections being served now.
    std::uint32_t busyCount() const;
    // Waits until count connections were accepted in all.
    bool waitForAccepted(std::uint32_t count, std::chrono::milliseconds timeout) const;
    // Closes the open connection of that number; false when there is none.
    bool close(std::uint32_t number);
    // Closes every open connection; the hub goes on accepting.
    void closeAll();

private:
    struct Peer {
        std::uint32_t number = 0;
        std::uint32_t handle = 0;
        bool busy = false;           // queued or being served
        std::int64_t idleSince = 0;  // steady clock, ns
        std::atomic<bool> closed{false};
        // Closes the handle once, whoever asks first.
        void close();
    };
    using PeerPtr = std::shared_ptr<Peer>;

    void acceptLoop(std::uint32_t server);
    void takeOn(std::uint32_t handle);
    void waitLoop();
    void work();
    // Forgets an open peer and closes it; mutex_ held.
    void retire(const PeerPtr& peer);
    // Starts a worker when none is free; mutex_ held.
    void addWorkerIfNeeded();
    void fault(const std::string& what);
    bool stopping() const { return stopping_.load(); }

    const Limits limits_;
    const Serve serve_;
    const Fault fault_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> waitSet_{0};
    std::thread acceptor_;
    std::thread waiter_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // accepted_ moved on
    std::condition_variable work_;             // ready_ filled, or stopping
    std::map<std::uint32_t, PeerPtr> open_;    // by number
    std::unordered_map<std::uint32_t, PeerPtr> byHandle_;
    std::deque<PeerPtr> ready_;
    std::vector<std::thread> workers_;
    std::uint32_t freeWorkers_ = 0;
    std::uint32_t accepted_ = 0;
};

}  // namespace vemo::service

#endif
