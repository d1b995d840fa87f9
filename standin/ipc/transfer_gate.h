// One transfer at a time in one direction of a connection. Unlike a plain
// mutex, a caller waits for its turn only until its own deadline, so the
// timeout bounds the whole call even when another thread holds the stream.
#ifndef VEMO_IPC_TRANSFER_GATE_H
#define VEMO_IPC_TRANSFER_GATE_H

#include "deadline.h"

#include <condition_variable>
#include <mutex>

namespace vemo::ipc {

class TransferGate {
public:
    /** Enters the gate, waiting for it until the deadline when wait is true
     *  and not at all otherwise. Returns false when it stayed busy; sets
     *  *waited when the caller had to wait for its turn. */
    bool Enter(const Deadline& deadline, bool wait, bool* waited)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        *waited = busy_;
        if (busy_) {
            if (!wait || !freed_.wait_until(lock, deadline.End(), [this] { return !busy_; })) {
                return false;
            }
        }
        busy_ = true;
        return true;
    }

    /** Leaves the gate and lets the next caller in. */
    void Leave()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;
};

// Leaves a gate on every path out of a transfer.
class GateTurn {
public:
    explicit GateTurn(TransferGate& gate) : gate_(gate) {}
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;
    ~GateTurn() { gate_.Leave(); }

private:
    TransferGate& gate_;
};

}  // namespace vemo::ipc

#endif
