// The operating-system services the client library needs, and nothing more.
// platform/posix/ and platform/windows/ define the same symbols; the build
// picks one folder. No other part of the library includes an OS header.
#ifndef VEMO_PLATFORM_H
#define VEMO_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vemo::platform {

// A re-entrant, process-local lock. A thread that holds it may enter it again
// and holds it until it has left as often as it entered. The object is
// constant-initialised, so a static instance is usable before any
// constructor runs; setUp() makes it ready and tearDown() releases what
// setUp() acquired. setUp() on a ready lock does nothing, so a second set-up
// can never disturb a thread that holds it. enter() and leave() are only
// called between setUp() and tearDown(). The lock passes in turns of a few
// milliseconds: waiting threads enter in the order in which they arrived,
// and a thread that leaves may take the lock again ahead of one that waits
// only within its own turn. A waiter sleeps on a primitive that every
// supported system has (no address waits).
class ReentrantLock {
public:
    constexpr ReentrantLock() = default;
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    void setUp();
    void tearDown();
    void enter();
    void leave();
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Threads waiting in enter() at this moment; a snapshot, for tests.
    std::uint32_t waiters() const { return waiters_.load(std::memory_order_relaxed); }

    // Room for the turn lock (platform/turn_lock.h) with the backend's
    // guard; each backend checks at compile time that it fits.
    static constexpr std::size_t kStorageSize = 128;

private:
    alignas(16) unsigned char storage_[kStorageSize]{};
    std::atomic<bool> ready_{false};
    std::atomic<std::uint32_t> waiters_{0};
};

// Opaque handles; 0 means none.
using MutexHandle = std::uintptr_t;
using ThreadHandle = std::uintptr_t;
using ModuleHandle = std::uintptr_t;

// Creates a machine-wide named mutex, not owned by the caller. Returns a
// handle also when a mutex of that name exists already; 0 when it could not
// be created. The name is outside input: it never names a file path. The
// name exists at least as long as the handle is open and vanishes, at the
// latest, when the process ends.
MutexHandle CreateNamedMutex(const char* name);

// Closes a handle from CreateNamedMutex; 0 is allowed.
void CloseNamedMutex(MutexHandle mutex);

// Starts a thread running body() at once. 0 when no thread could be started.
// The thread keeps the code it runs loaded until it has ended, also when the
// host unloads the library meanwhile.
ThreadHandle StartThread(void (*body)());

// Raises the thread's priority above normal. Best effort: a system that does
// not allow it leaves the priority as it is, silently.
void RaiseThreadPriority(ThreadHandle thread);

// Waits without a time limit until the thread has ended, then releases the
// handle. 0 is allowed.
void JoinThread(ThreadHandle thread);

// The process's command line as one narrow string, arguments separated by
// single spaces; an argument holding a space stands in double quotes.
std::string CommandLine();

// Loads a module from a path or, for a bare name, by the system's search
// order. 0 when it cannot be loaded.
ModuleHandle LoadModule(const char* pathOrName);

// The address of an exported function, or null when the module lacks it.
void* FindFunction(ModuleHandle module, const char* name);

// Releases a module from LoadModule; 0 is allowed.
void FreeModule(ModuleHandle module);

// The file name of the transport library on this system.
const char* TransportLibraryName();

// Path separator used between a folder and a file name.
char PathSeparator();

// Reads a string value below HKEY_LOCAL_MACHINE (key like
// "Software\\Osmira\\SharedFiles") into buffer, NUL-terminated. Returns false
// when the key or value is missing or the value does not fit; the buffer is
// then left empty.
bool ReadMachineString(const char* key, const char* value, char* buffer, std::size_t size);

// Runs body(context). True when body returned; false when a processor
// fault (a bad address, an illegal instruction, a division by zero, or an
// exception of the system's own kind raised by foreign code) ended it early.
// An overflowed stack is not caught: it ends the process as it would have.
// Nothing of body's frames is destroyed after a fault except what a
// FaultCleanup inside it releases. body must never let a C++ exception out.
// Systems where such faults cannot be caught run body and return true.
bool RunFaultGuarded(void (*body)(void*), void* context) noexcept;

// Lives on the stack inside a RunFaultGuarded body: cleanup(context) runs
// when a fault ends the body while this object is alive, and not otherwise.
// Objects are destroyed in the reverse order of their construction, as
// automatic objects are; one is never copied, moved or created on the heap.
class FaultCleanup {
public:
    FaultCleanup(void (*cleanup)(void*), void* context) noexcept;
    ~FaultCleanup();
    FaultCleanup(const FaultCleanup&) = delete;
    FaultCleanup& operator=(const FaultCleanup&) = delete;
    static void* operator new(std::size_t) = delete;

private:
    // The backend's record: a link and a handler, where the system keeps
    // a chain of them, then what to run.
    void* link_ = nullptr;
    void* handler_ = nullptr;
    void (*cleanup_)(void*);
    void* context_;
};

// Suspends the calling thread for about ms milliseconds.
void SleepMs(std::uint32_t ms);

// The local date and time in the Windows SYSTEMTIME order.
struct LocalTime {
    std::uint16_t year;
    std::uint16_t month;      // 1 to 12
    std::uint16_t dayOfWeek;  // 0 = Sunday
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t millisecond;
};
LocalTime CurrentLocalTime();

}  // namespace vemo::platform

#endif
