// Loading the transport library from the suite's shared-files folder.
#ifndef VEMO_RUNTIME_IPC_LOADER_H
#define VEMO_RUNTIME_IPC_LOADER_H

#include <cstddef>

namespace vemo {

struct LifecycleResources;

constexpr std::size_t kPathBufferSize = 260;
constexpr const char* kSharedFilesKey = "Software\\Osmira\\SharedFiles";
constexpr const char* kSharedFilesValue = "Folder";

// Loads the transport and resolves its seventeen entry points. Fails at once
// when one is loaded already. A library that lacks an entry point stays
// loaded, with the entry points found before it published, so done can still
// call its IPC_Done.
bool LoadIPCLibrary(LifecycleResources& resources);

// Unpublishes the entry points and releases the library, if loaded.
void UnloadIPCLibrary(LifecycleResources& resources);

// Folder + separator + the transport's file name into path (260 bytes).
// False when the folder is empty or the path does not fit.
bool BuildTransportPath(const char* folder, char* path, std::size_t size);

}  // namespace vemo

#endif
