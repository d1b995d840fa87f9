#include "runtime/ipc_loader.h"

#include "runtime/client_state.h"
#include "runtime/failure_note.h"
#include "transport/ipc_binding.h"

#include <cstring>

namespace vemo {

namespace {

void* LookupInModule(void* context, const char* name)
{
    return platform::FindFunction(*static_cast<platform::ModuleHandle*>(context), name);
}

}  // namespace

bool BuildTransportPath(const char* folder, char* path, std::size_t size)
{
    const std::size_t folderLength = std::strlen(folder);
    // An unconfigured folder is no location: loading from the root of the
    // filesystem would trust whoever can write there.
    if (folderLength == 0) return false;
    const char separator = platform::PathSeparator();
    const bool needsSeparator = folder[folderLength - 1] != separator;
    const char* name = platform::TransportLibraryName();
    const std::size_t total = folderLength + (needsSeparator ? 1 : 0) + std::strlen(name);
    // total leaves out the closing NUL, so a buffer of 260 bytes takes a path of at most 259
    // characters.
    if (total >= size) return false;
    std::memcpy(path, folder, folderLength);
    std::size_t at = folderLength;
    if (needsSeparator) path[at++] = separator;
    std::memcpy(path + at, name, std::strlen(name) + 1);
    return true;
}

bool LoadIPCLibrary(LifecycleResources& resources)
{
    if (resources.ipcModule != 0) {
        NoteFailure("initialised already (VemoClientDone first)");
        return false;
    }

    char folder[kPathBufferSize] = {};
    const bool named = platform::ReadMachineString(kSharedFilesKey, kSharedFilesValue, folder, sizeof folder);

    char path[kPathBufferSize] = {};
    platform::ModuleHandle module = 0;
    if (BuildTransportPath(folder, path, sizeof path)) module = platform::LoadModule(path);
    if (module == 0) module = platform::LoadModule(platform::TransportLibraryName());
    if (module == 0) {
        if (named && folder[0] != '\0') {
            NoteFailure("no transport library %s in %s (the registry value %s\\%s)", platform::TransportLibraryName(),
                        folder, kSharedFilesKey, kSharedFilesValue);
        } else {
            NoteFailure("no transport library %s: the registry value %s\\%s names no folder",
                        platform::TransportLibraryName(), kSharedFilesKey, kSharedFilesValue);
        }
        return false;
    }
    resources.ipcModule = module;

    resources.ipcTable = IpcFunctions{};
    const bool complete = ResolveIpcFunctions(resources.ipcTable, LookupInModule, &resources.ipcModule);
    PublishIpc(&resources.ipcTable);
    if (!complete) {
        for (const char* name : kIpcFunctionNames) {
            if (platform::FindFunction(module, name) != nullptr) continue;
            NoteFailure("the transport library %s lacks %s", path[0] != '\0' ? path : platform::TransportLibraryName(),
                        name);
            break;
        }
    }
    return complete;
}

void UnloadIPCLibrary(LifecycleResources& resources)
{
    if (resources.ipcModule == 0) return;
    PublishIpc(nullptr);
    platform::FreeModule(resources.ipcModule);
    resources.ipcModule = 0;
}

}  // namespace vemo
