// The operating-system services the client library needs, and nothing more.
// platform/posix/ and platform/windows/ define the same symbols; the build
// picks one folder. No other part of the library includes an OS header.
#ifndef VEMO_PLATFORM_H
#define VEMO_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vemo::platform {

// A mutex held for a few instructions at a time, never across a transfer or
// any other wait of the caller's own. Not re-entrant.
class ShortLock {
public:
    ShortLock();
    ~ShortLock();
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;
    void lock();
    void unlock();

    static constexpr std::size_t kStorageSize = 64;

private:
    friend class WakeUp;
    alignas(16) unsigned char storage_[kStorageSize];
};

// One sleeping thread's wake-up, used with a ShortLock held. wait() leaves
// the lock while it sleeps and takes it again before it returns; it may
// return early, so the caller looks again at what it waits for. notify()
// wakes the thread sleeping in wait(), if any; a notify() that comes while
// nobody sleeps is lost, so the caller notifies with the lock held, after
// changing what the sleeper looks at. Sleeps on a primitive that every
// supported system has (no address waits).
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;
    void wait(ShortLock& held);
    void notify();

    static constexpr std::size_t kStorageSize = 64;

private:
    alignas(16) unsigned char storage_[kStorageSize];
};

// A word naming the calling thread, never 0, unique among running threads.
std::uintptr_t CurrentThreadId();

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
// single spaces; an argument holding a space stands in double quotes. A
// copy from malloc, which the caller releases with free; null when there
// was no memory for it.
char* CommandLine();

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

// What ended an access to foreign memory or a call into foreign code early:
// the system's exception code and the address of the instruction that
// raised it. Code 0 stands for a C++ exception, which has neither.
struct ForeignFault {
    std::uint32_t code = 0;
    std::uintptr_t address = 0;
};

// Copies size bytes from source to destination, where either may be memory
// of the component that the library cannot trust. True when every byte was
// copied; false when a processor fault (a bad address) stopped the copy, with
// fault filled in; destination may then hold part of the bytes. The library's
// own memory is never the cause: both ends of the copy are sized by the
// caller. Systems where such faults cannot be caught copy plainly.
bool CopyForeign(void* destination, const void* source, std::size_t size, ForeignFault& fault) noexcept;

// The length of the NUL-terminated text at text, without the NUL, where text
// is memory that the library cannot trust. False when a processor fault
// stopped the count before a NUL was found, with fault filled in.
bool ForeignTextLength(const char* text, std::size_t& length, ForeignFault& fault) noexcept;

// One call into code the library does not own: a routine of the component or
// an entry point of the transport, with up to four word-sized arguments.
// function is called with words[0] to words[count - 1]. invoke makes the
// same call as a typed C++ call; systems with a single calling convention
// use it, while 32-bit Windows calls function from the words itself, so that
// a callee that pops its own arguments (stdcall) and one that leaves them to
// the caller (cdecl) both return to an intact stack.
struct ForeignCall {
    static constexpr std::size_t kMaxWords = 4;
    const void* function = nullptr;
    std::uintptr_t words[kMaxWords] = {};
    std::size_t count = 0;
    std::uintptr_t (*invoke)(const ForeignCall& call) = nullptr;
};

// Makes the call. True when the callee returned, with its result (the
// return register; 0 for a routine without a result); false when a C++
// exception or, where the system lets us catch it, a processor fault ended
// the callee, with fault filled in. The callee's frames are dropped then, the
// caller's are untouched. An overflowed stack is not caught: it ends the
// process as it would have.
bool CallForeign(const ForeignCall& call, std::uintptr_t& result, ForeignFault& fault) noexcept;

// Hands one line of text to the system's debugger channel, where a debugger
// or a debug-output reader of the same session sees it (OutputDebugStringA
// on Windows). Elsewhere the channel is a datagram socket that a developer
// tool handed down, named by the environment variable VEMO_DEBUG_FD; a
// value that names no such socket, or none at all, drops the line. Never
// blocks for long and never raises a signal: a full or broken channel drops
// the line too. The library never writes to the host's streams or logs.
void DebugOutput(const char* line) noexcept;

// Where a code address lies: the file name (without its folder) of the
// loaded module that holds it, into name, NUL-terminated and cut to size,
// and the address's distance from the module's start. False, with name
// empty, when no module holds it.
bool CodeLocation(std::uintptr_t address, char* name, std::size_t size, std::uintptr_t& offset) noexcept;

// Suspends the calling thread for about ms milliseconds.
void SleepMs(std::uint32_t ms);

// Microseconds on a clock that only moves forward, from an arbitrary start.
std::uint64_t MonotonicMicroseconds();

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
