#include "platform/platform.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <thread>

namespace vemo::platform {

namespace {

// Linux gives each thread its own nice value, addressed by its kernel id.
// The id is only used while the thread is known to be alive: it is set
// and cleared under the lock that a raise holds, so a raise can never reach
// a later thread that was given the same id.
struct Thread {
    void (*body)() = nullptr;
    std::mutex lock;
    pid_t tid = 0;
    int baseNice = 0;
    bool raiseWanted = false;
    bool raised = false;
    std::thread thread;
};

// Above normal is one step over the nice value the thread started with.
// Not being allowed to lower the nice value leaves it as it is.
void ApplyRaise(Thread& thread)
{
    if (thread.raised || thread.tid == 0) {
        return;
    }
    thread.raised = true;
    const int target = thread.baseNice > -20 ? thread.baseNice - 1 : -20;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread.tid), target);
}

void Run(Thread* thread)
{
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->tid = static_cast<pid_t>(::syscall(SYS_gettid));
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid));
        thread->baseNice = errno == 0 ? nice : 0;
        // A raise that came before the thread got here.
        if (thread->raiseWanted) {
            ApplyRaise(*thread);
        }
    }
    try {
        thread->body();
    } catch (...) {
        // An exception leaving a thread would end the host process.
    }
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->tid = 0;
}

}  // namespace

ThreadHandle StartThread(void (*body)())
{
    if (body == nullptr) {
        return 0;
    }
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) {
        return 0;
    }
    thread->body = body;
    try {
        thread->thread = std::thread(Run, thread);
    } catch (...) {
        delete thread;
        return 0;
    }
    return reinterpret_cast<ThreadHandle>(thread);
}

void RaiseThreadPriority(ThreadHandle handle)
{
    if (handle == 0) {
        return;
    }
    auto* thread = reinterpret_cast<Thread*>(handle);
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->raiseWanted = true;
    ApplyRaise(*thread);
}

void JoinThread(ThreadHandle handle)
{
    if (handle == 0) {
        return;
    }
    auto* thread = reinterpret_cast<Thread*>(handle);
    // A thread waiting for itself would wait for ever; its handle stays open.
    if (thread->thread.get_id() == std::this_thread::get_id()) {
        return;
    }
    try {
        if (thread->thread.joinable()) {
            thread->thread.join();
        }
    } catch (...) {
        return;
    }
    delete thread;
}

}  // namespace vemo::platform
