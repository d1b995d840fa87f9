// The service's own endpoint, "zulvemo_ipc" unless told otherwise: components
// connect to it after an attach and send their reports and requests over it
// (a re-attach may open a second connection while the first is still open).
// Connections wait in one event loop, which gathers each frame and block as
// its bytes arrive, under a deadline per step; a worker only decides and
// answers, and never waits on a peer. Idle connections cost nothing and a
// crowd of them is capped; received blocks grow as their bytes arrive,
// under one fairly shared bound on the bytes all connections hold. Each
// command header is answered with a command acknowledgement, each data
// block with data acknowledgements, custom commands and file requests with
// a reply record. Every header that arrives is logged as a message, probes
// included. A frame that breaks the protocol is not answered: its
// connection is closed and the frame reported.
//
// Switches let a test make the service misbehave: decline headers, decline
// data headers, stall, send a frame late, cut a block short, or drop a
// connection instead of answering.
#ifndef VEMO_SERVICE_SERVICE_ENDPOINT_H
#define VEMO_SERVICE_SERVICE_ENDPOINT_H

#include "standin/service/block_budget.h"
#include "standin/service/connection_hub.h"
#include "standin/service/custom_reply.h"
#include "standin/service/exchange.h"
#include "standin/service/file_request_handler.h"
#include "standin/service/ipc_session.h"
#include "standin/service/message_log.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vemo::service {

class ServiceEndpoint {
public:
    struct Options {
        std::string name = "zulvemo_ipc";
        // Larger blocks are declined before anything is allocated.
        std::uint32_t blockSizeLimit = 64u * 1024 * 1024;
        // How long sending a reply's block may take; the frames the service
        // waits for have frameTimeoutMs.
        std::uint32_t exchangeTimeoutMs = kDefaultExchangeTimeoutMs;
        // How many messages the log keeps, and the largest data it keeps.
        MessageLog::Limits log;
        // The bytes the blocks being received may hold at once, over all
        // connections; a block that would pass it is declined. Blocks up to
        // kUnbookedBlockSize are not counted, being bounded by the workers.
        std::uint64_t blockBytesLimit = 256ull * 1024 * 1024;
        // Open connections; at the cap a newcomer is refused.
        std::uint32_t maxConnections = 4096;
        // Threads serving messages at once.
        std::uint32_t workers = 32;
        // Connections one peer process may hold (0: an eighth of
        // maxConnections, at least 64).
        std::uint32_t maxConnectionsPerPeer = 0;
        // A frame that is due (a data header, an acknowledgement, the rest
        // of a header once its first byte came) must come within this.
        std::uint32_t frameTimeoutMs = 1000;
        // A block must arrive at least this fast, beyond frameTimeoutMs; a
        // slower sender's connection ends and its booking goes back.
        std::uint64_t blockMinBytesPerSecond = 1u << 20;
        // Of blockBytesLimit, what only blocks up to
        // BlockBudget::kOrdinaryBlockSize may book (capped at a quarter of
        // the limit), so that large bookings never keep a settings block
        // out.
        std::uint64_t blockReserveBytes = 16u * 1024 * 1024;
        // The most one connection may book at once (capped at the limit).
        std::uint64_t blockShareBytes = 64u * 1024 * 1024;
    };
    // A frame that broke the protocol, reported as its connection closes.
    struct ProtocolError {
        std::uint32_t connection = 0;
        std::string expected;  // what the protocol expected there
        std::string text;      // what came instead, for a person
        Frame frame{};         // the bytes as they came
        std::uint32_t received = 0;  // how many of them came
    };
    using ProtocolErrorCallback = std::function<void(const ProtocolError&)>;
    // Told of trouble the endpoint survives, such as a connection it could
    // not serve; called on the accepting thread.
    using FaultCallback = std::function<void(const std::string&)>;

    // An endpoint under the default name; nothing runs before start().
    ServiceEndpoint();
    explicit ServiceEndpoint(Options options);
    // Stops, as stop().
    ~ServiceEndpoint();
    ServiceEndpoint(const ServiceEndpoint&) = delete;
    ServiceEndpoint& operator=(const ServiceEndpoint&) = delete;

    // Starts the server and the thread that accepts connections. False when
    // the server could not be started or it runs already.
    bool start();

    // Stops accepting, closes every connection and waits for all threads.
    // The log stays readable.
    void stop();

    const std::string& name() const { return options_.name; }

    // The messages received so far and the waits for more.
    MessageLog& messages() { return log_; }
    const MessageLog& messages() const { return log_; }

    // ---- Misbehaviour ------------------------------------------------------

    // Declines every command header, probes included, while on.
    void declineAllCommands(bool on);
    // Declines the headers with code while on.
    void declineCommand(std::uint32_t code, bool on);
    // Declines every data header while on: no block is then sent.
    void declineDataHeaders(bool on);
    // Leaves every header that arrives unanswered until duration has
    // passed from now.
    void stallFor(std::chrono::milliseconds duration);
    // Closes the connection the next header arrives on instead of
    // answering it.
    void closeOnNextHeader();
    // The frames the service can send late.
    enum class LateFrame : std::uint8_t {
        kCommandAck,     // the acknowledgement of a command header; probes get theirs in time
        kFirstDataAck,   // the answer to a data header
        kSecondDataAck,  // the acknowledgement of a block
        kReply,          // the data header of a reply record
    };
    // Sends that frame of the next message to reach it only once delay has
    // passed from then: a service slower than its peer's timeout. The frame
    // goes on the connection as it is by that time, closed or not.
    void sendLate(LateFrame frame, std::chrono::milliseconds delay);
    // Accepts the next data header, reads bytes of the block and closes the
    // connection: a block cut half-way.
    void cutNextBlockAfter(std::uint32_t bytes);
    // Answers the next command header, probes aside, with an accepted data
    // acknowledgement, a frame of the wrong kind, and takes it as declined.
    void answerNextWithForeignAck();
    // Lets the replies held back (CustomReply::heldBack) go once after has
    // passed from now; one held back later then goes at once.
    void releaseHeldReplies(std::chrono::milliseconds after);
    // Held replies let go so far: sent, or tried on a connection that was
    // gone by then.
    std::uint32_t releasedReplyCount() const { return releasedReplies_.load(); }

    // ---- Replies -----------------------------------------------------------

    // How the custom command called name is answered; the default is
    // CustomReply::echo().
    void setCustomReply(const std::string& name, CustomReply reply);
    // What answers file requests; the default refuses each with field 1 = 0.
    // Null restores the default.
    void setFileRequestHandler(FileRequestHandler handler);

    // ---- Connections -------------------------------------------------------

    // Sets the routine told of faults; null removes it.
    void setFaultCallback(FaultCallback callback);
    // Sets the routine told of each frame that broke the protocol, on the
    // thread that served it; null removes it.
    void setProtocolErrorCallback(ProtocolErrorCallback callback);
    // Protocol errors so far.
    std::uint32_t protocolErrorCount() const { return protocolErrors_.load(); }
    // Connections refused at a cap so far.
    std::uint32_t refusedConnectionCount() const { return hub_.refusedCount(); }

    // Connections accepted in all, closed ones included.
    std::uint32_t connectionCount() const;
    // Connections still open.
    std::uint32_t openConnectionCount() const;
    // Connections with a message being served now.
    std::uint32_t servingThreadCount() const;
    // The bytes booked now by blocks being received.
    std::uint64_t bookedBlockBytes() const { return budget_.booked(); }
    // Waits until count connections were accepted in all.
    bool waitForConnectionCount(std::uint32_t count, std::chrono::milliseconds timeout) const;
    // Closes the connection of that number (from 1, in order of arrival).
    // False when there is none or it is closed already.
    bool closeConnection(std::uint32_t number);
    // Closes every open connection; the endpoint goes on accepting.
    void closeAllConnections();

private:
    class Session;
    friend class Session;

    // The reply a message asks for, none when it asks for none.
    std::optional<std::vector<std::uint8_t>> buildReply(const ReceivedMessage& message, CustomReply& how);
    void fault(const std::string& what);
    void protocolError(const ProtocolError& error);
    bool declines(std::uint32_t code) const;
    void waitOutStall();
    // Waits before sending frame when a test asked for it late.
    void holdBack(LateFrame frame);
    void waitForRelease();
    // Waits until the steady clock reads untilNs, or the endpoint stops.
    void waitUntil(std::int64_t untilNs);
    bool stopping() const { return stopping_.load(); }

    const Options options_;
    IpcSession session_;
    MessageLog log_;

    BlockBudget budget_;
    std::atomic<std::uint32_t> server_{0};
    std::atomic<bool> stopping_{false};
    ConnectionHub hub_;

    std::atomic<bool> declineAll_{false};
    std::atomic<bool> declineData_{false};
    std::atomic<bool> closeOnNextHeader_{false};
    std::atomic<std::int64_t> stallUntilNs_{0};  // steady clock
    std::atomic<std::int64_t> releaseAtNs_{0};   // steady clock; 0: not yet
    std::atomic<std::uint32_t> releasedReplies_{0};
    std::array<std::atomic<std::int64_t>, 4> lateByNs_{};  // by LateFrame; 0: in time
    std::atomic<std::int64_t> cutBlockAfter_{-1};          // bytes; -1: no cut
    std::atomic<bool> foreignAckNext_{false};
    std::atomic<std::uint32_t> protocolErrors_{0};

    mutable std::mutex settingsMutex_;
    std::set<std::uint32_t> declinedCodes_;
    std::map<std::string, CustomReply> customReplies_;
    FileRequestHandler fileRequests_;
    FaultCallback faultCallback_;
    ProtocolErrorCallback protocolErrorCallback_;

    // Wakes a stall or a held reply when the endpoint stops, and a held
    // reply when it is released.
    std::mutex stopMutex_;
    std::condition_variable stopped_;
};

}  // namespace vemo::service

#endif
