/*
 * Registers one routine per callback kind and keeps what each call was given in a single
 * process-wide log that tests read from their own threads. A call is decoded first, then logged
 * under the mutex, then announced to waiting threads, and only then passed to the test's hook.
 * Readers work on copies of the log, so they see the calls made up to that moment.
 */
#include "tests/end_to_end/callback_recorder.h"

#include "tests/end_to_end/component_routines.h"

#include "transport/wire.h"
#include "vemo_client.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace vemo::service::test {

namespace {

// Records handed to callbacks come from the stand-in service; this bound
// only keeps a broken size word from reading far.
constexpr std::uint32_t kLargestExpectedRecord = 1024 * 1024;

// The mutex guards both calls and hooks; changed is signalled after each call is added.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CallbackCall> calls;
    std::map<std::uint32_t, CallbackHook> hooks;
};

Recorder& TheRecorder()
{
    static Recorder recorder;
    return recorder;
}

// Needs a non-null record with at least 12 readable bytes, since the size word sits at offset 8.
DecodedRecord CopyRecord(const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t size = GetU32(bytes + 8);
    if (size > kLargestExpectedRecord) size = kLargestExpectedRecord;
    return DecodeRecord(bytes, size);
}

// The routine's arguments do not say which kind is being called, so each kind gets its own
// instantiation.
template <std::uint32_t Kind>
std::uint32_t VEMO_TEST_ROUTINE_CALL RecordCall(std::uint32_t connection, const void* data)
{
    CallbackCall call;
    call.kind = Kind;
    call.connection = connection;
    call.hadData = data != nullptr;
    if (data != nullptr) call.data = CopyRecord(data);
    call.attached = VemoClientIsComponentWorksWithVemo();

    Recorder& recorder = TheRecorder();
    CallbackHook hook;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.calls.push_back(std::move(call));
        if (auto found = recorder.hooks.find(Kind); found != recorder.hooks.end()) hook = found->second;
    }
    recorder.changed.notify_all();
    // Runs on a copy with the mutex released, so a hook may use the recorder without deadlock.
    // Waiters are woken before this, so WaitForCallbacks can return while the hook is still
    // running.
    if (hook) hook(connection, data);
    return 0;
}

template <std::uint32_t... Kinds>
void RegisterAll(std::integer_sequence<std::uint32_t, Kinds...>)
{
    (VemoClientRegisterClientCallback(static_cast<std::int32_t>(Kinds + 1),
                                      AsRoutine<VemoClientCallback>(&RecordCall<Kinds + 1>)),
     ...);
}

}  // namespace

void InstallCallbacks()
{
    {
        Recorder& recorder = TheRecorder();
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.calls.clear();
        recorder.hooks.clear();
    }
    // The sequence runs from 0 to 10 and RegisterAll adds 1, giving kinds 1 to 11.
    RegisterAll(std::make_integer_sequence<std::uint32_t, 11>{});
}

// Leaves the recorded calls in place, so they can still be read until the next InstallCallbacks.
void RemoveCallbacks()
{
    for (std::int32_t kind = 1; kind <= 11; ++kind) VemoClientRegisterClientCallback(kind, nullptr);
    Recorder& recorder = TheRecorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.hooks.clear();
}

void SetCallbackHook(std::uint32_t kind, CallbackHook hook)
{
    Recorder& recorder = TheRecorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.hooks[kind] = std::move(hook);
}

std::vector<CallbackCall> CallbackCalls()
{
    Recorder& recorder = TheRecorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    return recorder.calls;
}

std::vector<std::uint32_t> CallbackKinds()
{
    std::vector<std::uint32_t> kinds;
    for (const CallbackCall& call : CallbackCalls()) kinds.push_back(call.kind);
    return kinds;
}

std::size_t CallbackCount(std::uint32_t kind)
{
    std::size_t count = 0;
    for (const CallbackCall& call : CallbackCalls()) count += call.kind == kind ? 1 : 0;
    return count;
}

// Counts from the last InstallCallbacks, not from the start of the wait: a second call of a kind
// needs count 2. Returns at once if enough calls are already there.
bool WaitForCallbacks(std::uint32_t kind, std::size_t count, std::chrono::milliseconds timeout)
{
    Recorder& recorder = TheRecorder();
    std::unique_lock<std::mutex> lock(recorder.mutex);
    return recorder.changed.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const CallbackCall& call : recorder.calls) seen += call.kind == kind ? 1 : 0;
        return seen >= count;
    });
}

}  // namespace vemo::service::test
