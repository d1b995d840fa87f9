// What the contract tests of the platform layer ask of the system under
// test: how it names things, and how to look behind the backend. One
// definition a system, in posix/ and windows/.
#ifndef VEMO_TESTS_PLATFORM_BACKEND_PROBE_H
#define VEMO_TESTS_PLATFORM_BACKEND_PROBE_H

#include <string>

namespace vemo::testing {

// A name of this test process alone, so parallel runs do not meet.
std::string UniqueName(const std::string& tail);

// The test module as this system's loader takes it, and whether it is still
// loaded in this process.
std::string TestModulePath();
bool ModuleLoaded(const std::string& path);

// A library file that does not exist, by path and by bare name.
const char* MissingModulePath();
const char* MissingModuleName();

// A library every machine has, by bare name, and one function of it.
struct SystemLibrary {
    const char* name;
    const char* function;
};
SystemLibrary BareSystemLibrary();

// The calling thread's scheduling priority, and what it is after one
// raise: one step up where the system lets this process raise it.
int OwnThreadPriority();
int RaisedThreadPriority();

// A private key of the machine's settings for one test: made empty, and
// removed again with the store.
class MachineStringStore {
public:
    MachineStringStore();
    ~MachineStringStore();
    MachineStringStore(const MachineStringStore&) = delete;
    MachineStringStore& operator=(const MachineStringStore&) = delete;

    // The key, as ReadMachineString takes it.
    const char* Key() const { return key_.c_str(); }
    // Stores text, with its NUL, as the string value name of the key.
    void Store(const char* name, const std::string& text);
    // Whether the store could be made.
    bool Ready() const { return ready_; }

private:
    std::string key_;
    std::string place_;
    bool ready_ = false;
};

}  // namespace vemo::testing

#endif
