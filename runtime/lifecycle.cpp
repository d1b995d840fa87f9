#include "runtime/lifecycle.h"

#include "runtime/client_reports.h"
#include "runtime/client_state.h"
#include "runtime/component_input.h"
#include "runtime/failure_note.h"
#include "runtime/inbound_server.h"
#include "runtime/ipc_loader.h"
#include "runtime/switch_parser.h"
#include "transport/ipc_binding.h"
#include "vemo_client.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vemo {

namespace {

struct SwitchTableDeleter {
    void operator()(SwitchTable* table) const { FreeSwitches(table); }
};

bool CopyName(const char* value, char (&name)[kServerNameSize])
{
    const std::size_t length = std::strlen(value);
    // A shortened name would start a server the service never asked for.
    if (length >= kServerNameSize) {
        NoteFailure("the server name is longer than %u characters", static_cast<unsigned>(kServerNameSize - 1));
        return false;
    }
    std::memcpy(name, value, length + 1);
    return true;
}

platform::MutexHandle CreateInstanceMutex(const char* serverName)
{
    const std::size_t prefix = std::strlen(kInstanceMutexPrefix);
    const std::size_t length = std::strlen(serverName);
    // Too long a name gets no mutex, like a mutex that could not be created.
    if (length >= kServerNameSize || prefix + length >= kServerNameSize) return 0;
    char name[kServerNameSize];
    std::memcpy(name, kInstanceMutexPrefix, prefix);
    std::memcpy(name + prefix, serverName, length + 1);
    return platform::CreateNamedMutex(name);
}

void ReportFinalStatusAndClose(ClientState& client)
{
    ServiceChannel& channel = client.channel;
    const ServiceChannel::Hold hold(channel);
    if (!channel.hasConnection(hold)) return;
    ReportHeldStatus(client, hold, FinalStatus(client.currentStatus()));
    channel.close(hold);
}

}  // namespace

std::uint32_t FinalStatus(std::uint32_t lastStatus)
{
    const bool kept = lastStatus == VEMO_STATUS_FINAL_KEPT_3 || lastStatus == VEMO_STATUS_FINAL_KEPT_4 ||
                      lastStatus == VEMO_STATUS_FINAL_KEPT_9;
    return kept ? lastStatus : VEMO_STATUS_FINAL_DEFAULT;
}

bool FindServerName(const char* serverName, char (&name)[kServerNameSize])
{
    ComponentText given;
    if (!given.read(serverName)) return false;
    if (given.get() != nullptr && given.get()[0] != '\0') return CopyName(given.get(), name);

    const std::unique_ptr<char, decltype(&std::free)> commandLine(platform::CommandLine(), &std::free);
    if (!commandLine) return false;
    std::unique_ptr<SwitchTable, SwitchTableDeleter> table(ParseSwitches(commandLine.get()));
    if (!table) return false;
    const char* value = FindSwitch(table.get(), kServerNameSwitch);
    if (value == nullptr) {
        NoteFailure("no server name: none given, and no /%s= switch on the command line", kServerNameSwitch);
        return false;
    }
    return CopyName(value, name);
}

bool InitClient(ClientState& client, std::uint32_t componentId, const char* serverName)
{
    // A second init before done finds the lock ready and leaves it alone.
    client.channel.setUp();
    if (!LoadIPCLibrary(client.resources_)) return false;
    ipc::Init();

    client.profile.clearTaskName();
    client.setComponentId(componentId);
    client.channel.reset();

    char name[kServerNameSize] = {};
    if (!FindServerName(serverName, name)) return false;

    client.resources_.instanceMutex = CreateInstanceMutex(name);

    const std::uint32_t server = ipc::ServerStart(name);
    client.setServerHandle(server);
    if (server == 0) {
        NoteFailure("the transport could not start the server \"%s\" (is it served already?)", name);
        return false;
    }

    client.clearStop();
    client.resources_.workerThread = platform::StartThread(InboundServerThread);
    if (client.resources_.workerThread == 0) {
        NoteFailure("the worker thread could not be started");
        ipc::ServerStop(server);
        client.setServerHandle(0);
        return false;
    }
    client.setInitialised(true);
    return true;
}

void DoneClient(ClientState& client)
{
    if (client.initialised()) {
        ReportFinalStatusAndClose(client);
        client.requestStop();
        platform::RaiseThreadPriority(client.resources_.workerThread);
        platform::JoinThread(client.resources_.workerThread);
        client.resources_.workerThread = 0;
        ipc::ServerStop(client.serverHandle());
        client.setServerHandle(0);
        client.setInitialised(false);
    }
    platform::CloseNamedMutex(client.resources_.instanceMutex);
    client.resources_.instanceMutex = 0;
    ipc::Done();
    UnloadIPCLibrary(client.resources_);
    client.setAllocators(nullptr, nullptr);
    client.channel.tearDown();
}

}  // namespace vemo
