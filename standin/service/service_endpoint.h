// The service's own endpoint, "zulvemo_ipc" unless told otherwise: components
// connect to it after an attach and send their reports and requests over it
// (a re-attach may open a second connection while the first is still open).
// Connections wait in one event loop and get a worker only while a message
// is in flight, so idle ones cost nothing and a crowd of them is capped;
// received blocks grow as their bytes arrive, under one bound on the bytes
// all connections hold. Each command header is answered with a command acknowledgement, each data block with data
// acknowledgements, custom commands and file requests with a reply record.
// Every header that arrives is logged as a message, probes included.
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
        // Every step of an exchange after its header waits this long.
        std::uint32_t exchangeTimeoutMs = kDefaultExchangeTimeoutMs;
        // How many messages the log keeps, and the largest data it keeps.
        MessageLog::Limits log;
        // The bytes the blocks being received may hold at once, over all
        // connections; a block that would pass it is declined. Blocks up to
        // kUnbookedBlockSize are not counted, being bounded by the workers.
        std::uint64_t blockBytesLimit = 256ull * 1024 * 1024;
        // Open connections; at the cap the one idle longest is closed.
        std::uint32_t maxConnections = 4096;
        // Threads serving messages at once.
        std::uint32_t workers = 32;
    };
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
    // False when the connection is to end.
    bool serve(std::uint32_t handle, std::uint32_t number);
    bool handleHeader(std::uint32_t handle, std::uint32_t number, const Frame& header);
    void sendReply(std::uint32_t handle, const ReceivedMessage& message);
    void fault(const std::string& what);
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

    mutable std::mutex settingsMutex_;
    std::set<std::uint32_t> declinedCodes_;
    std::map<std::string, CustomReply> customReplies_;
    FileRequestHandler fileRequests_;
    FaultCallback faultCallback_;

    // Wakes a stall or a held reply when the endpoint stops, and a held
    // reply when it is released.
    std::mutex stopMutex_;
    std::condition_variable stopped_;
};

}  // namespace vemo::service

#endif
