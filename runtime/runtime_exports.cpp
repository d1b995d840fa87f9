// Lifecycle, state and callback exports.
#include "runtime/client_state.h"
#include "runtime/export_guard.h"
#include "runtime/failure_note.h"
#include "runtime/lifecycle.h"
#include "transport/foreign_edge.h"

#include <cstring>

using namespace vemo;

extern "C" {

VEMO_API uint32_t VEMO_CALL VemoClientInit(uint32_t componentId, const char* serverName)
{
    return AtExport<uint32_t>("VemoClientInit", 0,
                              [&]() -> uint32_t { return InitClient(g_client, componentId, serverName) ? 1 : 0; });
}

VEMO_API uint32_t VEMO_CALL VemoClientInitEx(uint32_t componentId, const char* serverName, VemoAllocProc allocProc,
                                             VemoFreeProc freeProc)
{
    return AtExport<uint32_t>("VemoClientInitEx", 0, [&]() -> uint32_t {
        g_client.setAllocators(allocProc, freeProc);
        return InitClient(g_client, componentId, serverName) ? 1 : 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientDone(void)
{
    return AtExport<uint32_t>("VemoClientDone", 0, []() -> uint32_t {
        DoneClient(g_client);
        return 1;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientIsComponentWorksWithVemo(void) { return g_client.attached(); }

VEMO_API void VEMO_CALL VemoClientGetTaskName(char* buffer256)
{
    if (buffer256 == nullptr) return;
    AtExport<int>("VemoClientGetTaskName", 0, [&] {
        // The name is copied under the profile's lock into a local buffer first, so the write to
        // the component's memory happens without the lock.
        char taskName[kTaskNameSize];
        g_client.profile.copyTaskName(taskName);
        // Writes the text and its NUL only: a name of 4 characters changes 5 bytes. The buffer
        // must have room for kTaskNameSize bytes.
        WriteComponentMemory(buffer256, taskName, std::strlen(taskName) + 1);
        return 0;
    });
}

VEMO_API uint32_t VEMO_CALL VemoClientRegisterClientCallback(int32_t kind, VemoClientCallback routine)
{
    if (kind >= 1 && g_client.setCallback(static_cast<std::uint32_t>(kind), routine)) return 1;
    const FailureNote note;
    NoteFailure("%d is no callback kind (1 to %u)", static_cast<int>(kind), static_cast<unsigned>(kCallbackKinds));
    note.tell("VemoClientRegisterClientCallback");
    return 0;
}

}  // extern "C"
