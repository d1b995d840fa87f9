// The test environment on Windows: the shared-files folder is the real
// registry value, so the tests that set it must not run at the same time
// (their CTest entries share the resource lock VEMO_REGISTRY_LOCK).
#include "tests/support/test_environment.h"
#include "tests/support/windows/windows_path.h"

#include <windows.h>

#include <cstdlib>

namespace vemo::testing {

namespace {

constexpr const char* kKey = "Software\\Osmira\\SharedFiles";

}  // namespace

void TestEnvironment::setFolder(const char* folder)
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    if (folder == nullptr) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    if (folder[0] != '\0') {
        const std::string path = WindowsPath(folder);
        RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    }
    RegCloseKey(key);
}

// Named pipes need no directory of their own, but the transport takes
// VEMO_IPC_DIR as a namespace, so tests running at once never meet. A child
// inherits it.
void TestEnvironment::publish() const
{
    const std::string dir = ipcDir().string();
    _putenv_s("VEMO_IPC_DIR", dir.c_str());
    SetEnvironmentVariableA("VEMO_IPC_DIR", dir.c_str());
}

void TestEnvironment::withdraw() const
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    _putenv_s("VEMO_IPC_DIR", "");
    SetEnvironmentVariableA("VEMO_IPC_DIR", nullptr);
}

// A child inherits nothing it needs from the environment: the registry is
// the machine's.
std::string TestEnvironment::shellAssignments() const { return std::string(); }

int OpenDescriptorCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

}  // namespace vemo::testing
