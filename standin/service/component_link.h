// The service's connection to one component's own server, over which it
// drives the component: attach, stop, status query, the forwarded commands,
// probes, and any raw header a test wants to try. One exchange runs at a
// time; calls from several threads wait for each other.
#ifndef VEMO_SERVICE_COMPONENT_LINK_H
#define VEMO_SERVICE_COMPONENT_LINK_H

#include "standin/service/attach_record.h"
#include "standin/service/decoded_record.h"
#include "standin/service/exchange.h"
#include "standin/service/ipc_session.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vemo::service {

class ComponentLink {
public:
    using Data = std::optional<std::vector<std::uint8_t>>;

    ComponentLink() = default;
    // Closes the connection.
    ~ComponentLink();
    ComponentLink(const ComponentLink&) = delete;
    ComponentLink& operator=(const ComponentLink&) = delete;

    // Connects to the component's server, waiting up to timeoutMs for it to
    // appear. Closes a connection held before.
    bool connect(const std::string& serverName, std::uint32_t timeoutMs = 5000);
    // Closes the connection; also wakes an exchange blocked on it.
    void close();
    bool connected() const { return handle_.load() != 0; }
    // The transport's handle of this end, 0 when not connected.
    std::uint32_t handle() const { return handle_.load(); }
    // The timeout of every step of the exchanges that follow.
    void setTimeout(std::uint32_t timeoutMs) { timeoutMs_.store(timeoutMs); }

    // Sends a command header with code and, when data is given, a data
    // flag of 1 and the data as one block. The exchange result of the first
    // step that did not give 0, else 0.
    std::uint32_t send(std::uint32_t code, const Data& data = std::nullopt);

    // The attach command with a task name and an alert list.
    std::uint32_t attach(const std::string& taskName, const std::vector<ListedAlert>& alerts);
    // The attach command with any record, or none.
    std::uint32_t attachWith(const Data& record);
    // The stop command.
    std::uint32_t stop(const Data& data = std::nullopt);
    // One of the five forwarded commands; any other code gives 2 and sends
    // nothing.
    std::uint32_t forward(std::uint32_t code, const Data& data = std::nullopt);
    // A probe: code 0, no data.
    std::uint32_t probe();

    // The status query: the value of field 1001 of the status reply, or
    // none when the query or its reply failed or the reply has no such
    // field. The whole reply goes to reply when given.
    std::optional<std::uint32_t> queryStatus(DecodedRecord* reply = nullptr);

    // Sends any 32 bytes as a command header and returns what answered it.
    Acknowledgement sendRawHeader(const Frame& header);

    // Raw transfers on the connection, for components that exchange their
    // own bytes inside a callback. The transport's result unchanged.
    std::int32_t sendBytes(const void* data, std::uint32_t count, std::uint32_t timeoutMs);
    std::int32_t receiveBytes(void* buffer, std::uint32_t count, std::uint32_t timeoutMs);

    // Receives one data block the component sends on this connection.
    std::uint32_t receiveBlock(std::vector<std::uint8_t>& block);

private:
    std::uint32_t sendLocked(std::uint32_t handle, std::uint32_t code, const Data& data);

    IpcSession session_;
    std::mutex exchangeMutex_;
    std::atomic<std::uint32_t> handle_{0};
    std::atomic<std::uint32_t> timeoutMs_{kDefaultExchangeTimeoutMs};
};

}  // namespace vemo::service

#endif
