/*
 * Answers the platform tests by asking Linux directly: the loader for modules, the kernel for a
 * thread's nice value, and a registry file in a temporary directory for machine strings. The store
 * points the whole process at its file through an environment variable, so two stores must not be
 * alive at once.
 */
#include "tests/platform/backend_probe.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace vemo::testing {

std::string UniqueName(const std::string& tail) { return "vemo-test-" + std::to_string(::getpid()) + "-" + tail; }

std::string TestModulePath() { return TEST_MODULE_PATH; }

bool ModuleLoaded(const std::string& path)
{
    // RTLD_NOLOAD never loads the module, but a hit still takes a reference, which must be given
    // back or the probe itself would keep the module loaded.
    void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) return false;
    ::dlclose(loaded);
    return true;
}

const char* MissingModulePath() { return "/nonexistent/libIPC.so"; }
const char* MissingModuleName() { return "libVemoNoSuchLibrary.so"; }

SystemLibrary BareSystemLibrary() { return {"libm.so.6", "cos"}; }

int OwnThreadPriority() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// One step up is one less nice; a process without the right keeps the
// nice it has.
int RaisedThreadPriority()
{
    bool allowed = false;
    // Linux keeps the nice value per thread, so the trial raise ends with this thread and leaves
    // the caller's priority alone.
    std::thread probe([&allowed] {
        const int now = OwnThreadPriority();
        allowed = now > -20 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), now - 1) == 0;
    });
    probe.join();
    const int base = ::getpriority(PRIO_PROCESS, 0);
    if (!allowed) return base;
    return base > -20 ? base - 1 : -20;
}

// The machine's settings are a registry file that VEMO_REGISTRY_FILE names.
MachineStringStore::MachineStringStore() : key_("Software\\Osmira\\SharedFiles")
{
    char pattern[] = "/tmp/vemo-registry-test-XXXXXX";
    // Fills in the X's in place, hence the writable array.
    if (::mkdtemp(pattern) == nullptr) return;
    place_ = pattern;
    ::setenv("VEMO_REGISTRY_FILE", (place_ + "/registry.reg").c_str(), 1);
    ready_ = true;
}

MachineStringStore::~MachineStringStore()
{
    if (!ready_) return;
    ::unlink((place_ + "/registry.reg").c_str());
    ::rmdir(place_.c_str());
    ::unsetenv("VEMO_REGISTRY_FILE");
}

void MachineStringStore::Store(const char* name, const std::string& text)
{
    // Opening truncates the file, so each call replaces the value stored before; the temporary
    // stream is closed, and so flushed, when the statement ends.
    std::ofstream(place_ + "/registry.reg", std::ios::binary)
        << "[HKEY_LOCAL_MACHINE\\" << key_ << "]\n\"" << name << "\"=\"" << text << "\"\n";
}

}  // namespace vemo::testing
