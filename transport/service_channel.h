// The one connection to the service's endpoint. Its owner: nothing else
// holds the connection or the lock that keeps the frames of two requests
// from interleaving on it, and nothing else knows the timeouts of requests.
#ifndef VEMO_TRANSPORT_SERVICE_CHANNEL_H
#define VEMO_TRANSPORT_SERVICE_CHANNEL_H

#include "platform/platform.h"
#include "transport/block_transfer.h"
#include "transport/frame.h"
#include "transport/record_reader.h"
#include "transport/request_lock.h"

#include <atomic>
#include <cstdint>

namespace vemo {

constexpr const char* kServiceEndpoint = "zulvemo_ipc";
constexpr std::uint32_t kConnectTimeoutMs = 20000;
// Given to the service to set up its side of a new connection.
constexpr std::uint32_t kNewConnectionPauseMs = 1000;
// Every request, reply and acknowledgement waits this long.
constexpr std::uint32_t kRequestTimeoutMs = 30000;
// A custom command's reply is awaited in polls of this length, with a pause
// after each that came back empty.
constexpr std::uint32_t kReplyPollMs = 1000;
constexpr std::uint32_t kReplyPauseMs = 100;

class ServiceChannel {
public:
    // Holds the channel's lock for its scope. Holds nothing when the channel
    // was never set up, which every operation takes as a failed exchange.
    class Hold {
    public:
        explicit Hold(ServiceChannel& channel);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        explicit operator bool() const { return held_; }

    private:
        ServiceChannel& channel_;
        bool held_ = false;
    };

    // Makes the lock ready; a second set-up before tear-down leaves it alone.
    void setUp();
    void tearDown();
    // Forgets the connection without closing it: init starts from none.
    void reset();

    // True while a usable connection is held, or one given up for being out
    // of step waits to be replaced by the next exchange. Read without the
    // lock: every operation reads the connection again once it holds the
    // channel.
    bool isOpen() const;
    // The connection in use, 0 for none.
    std::uint32_t connection() const { return serviceConnection_.load(); }

    // Every exchange below that fails by a timeout or a transport failure
    // after its first frame went out leaves the peer somewhere in the middle
    // of it: that connection is closed at once, and the next exchange that
    // needs the service connects anew, as an attach does, so that nothing of
    // it goes out on the old stream and no late frame there is read as its
    // answer. A declined or foreign frame came whole and keeps the
    // connection. One the service closed stays given up until an attach.

    // A one-way request: a command header with code, then record as its
    // block. The caller keeps the record.
    ExchangeResult sendRequest(std::uint32_t code, const std::uint8_t* record);
    // The same on the channel the caller holds already: the attach's and
    // done's own reports, which go out before any other thread's request.
    ExchangeResult sendRequest(const Hold& hold, std::uint32_t code, const std::uint8_t* record);

    // A request answered by one reply record of at most maxReplySize bytes;
    // a reply announced larger is declined and gives kRejected.
    ExchangeResult exchange(std::uint32_t code, const std::uint8_t* record, OwnedRecord& reply,
                            std::uint32_t maxReplySize = kMaxBlockSize);

    // A request whose reply is awaited until it comes, the wait fails, or
    // stopRequested() says the component is being stopped. Nothing is sent
    // or received once a stop has come; a wait that a stop ends leaves the
    // reply owed. The next use of the channel takes it off the connection
    // first, or, when it does not come within one poll, replaces the
    // connection, so a reply however late never meets another exchange.
    ExchangeResult exchangeUntilStopped(std::uint32_t code, const std::uint8_t* record, OwnedRecord& reply,
                                        bool (*stopRequested)());

    // For the attach and the end, which hold the channel across a report.
    // True when the connection answers a probe; a connection out of step or
    // given up is not probed.
    bool probe(const Hold& hold);
    // Closes the connection, if any, and connects anew to the service's
    // endpoint. True when a connection was had.
    bool reconnect(const Hold& hold);
    // True when there is a connection to close, whether usable or not, or
    // one to be replaced.
    bool hasConnection(const Hold& hold) const;
    void close(const Hold& hold);

    // How long exchanges waited for the lock; for the benchmark.
    RequestLock::Waits lockWaits() const { return requestLock_.waits(); }

    // Takes connection as the one to the service; for tests that script it.
    void adopt(std::uint32_t connection);
    // The pause after each new connection, kNewConnectionPauseMs unless a
    // test that replaces many connections shortens it.
    void setNewConnectionPause(std::uint32_t ms) { newConnectionPauseMs_.store(ms); }

    // Takes a reply that exchange() or exchangeUntilStopped() gave back, so
    // that the next exchange receives into its block instead of a new one;
    // a block over the bound is released, and so is one given back while
    // another thread holds the lock. The reply is empty afterwards.
    void recycle(OwnedRecord& reply);

private:
    // Where the stream on serviceConnection_ stands between exchanges.
    enum class Standing : std::uint8_t {
        kInStep,
        // A custom command's reply that a stop left on the connection.
        kReplyOwed,
        // Closed mid-exchange; the next exchange connects anew.
        kOutOfStep,
        // The service closed it; nothing more is tried until an attach.
        kGivenUp,
    };

    // Each true when the connection is ready for the next exchange.
    bool takeOwedReply();
    bool settle();
    bool connectAnew();
    // Keeps or gives up the connection after an exchange that gave r.
    void judge(ExchangeResult r, const TransferTally& tally);
    void forget();

    // Serialises every exchange on serviceConnection_, first frame to last.
    RequestLock requestLock_;
    std::atomic<std::uint32_t> serviceConnection_{0};
    // Written while requestLock_ is held; read without it by isOpen().
    std::atomic<Standing> standing_{Standing::kInStep};
    std::atomic<std::uint32_t> newConnectionPauseMs_{kNewConnectionPauseMs};
    // The block of the last reply given back, which the next reply lands in
    // when it fits, instead of a new block. Used with requestLock_ held;
    // released at tear-down.
    SpareBlock spare_;
};

}  // namespace vemo

#endif
