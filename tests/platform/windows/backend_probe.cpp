#include "tests/platform/backend_probe.h"

#include "tests/support/windows/windows_path.h"

#include <windows.h>

namespace vemo::testing {

std::string UniqueName(const std::string& tail)
{
    return "vemo-test-" + std::to_string(GetCurrentProcessId()) + "-" + tail;
}

std::string TestModulePath() { return WindowsPath(TEST_MODULE_PATH); }

bool ModuleLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

const char* MissingModulePath() { return "C:\\nonexistent\\IPC.dll"; }
const char* MissingModuleName() { return "VemoNoSuchLibrary.dll"; }

SystemLibrary BareSystemLibrary() { return {"kernel32.dll", "GetTickCount"}; }

int OwnThreadPriority() { return GetThreadPriority(GetCurrentThread()); }

int RaisedThreadPriority() { return THREAD_PRIORITY_ABOVE_NORMAL; }

// Under HKEY_LOCAL_MACHINE, a key of this test process alone.
MachineStringStore::MachineStringStore()
    : key_("Software\\Osmira\\VemoRegistryTest-" + std::to_string(GetCurrentProcessId()))
{
    HKEY opened = nullptr;
    ready_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                             nullptr) == ERROR_SUCCESS;
    if (ready_) RegCloseKey(opened);
}

MachineStringStore::~MachineStringStore()
{
    if (ready_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
}

void MachineStringStore::Store(const char* name, const std::string& text)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

}  // namespace vemo::testing
