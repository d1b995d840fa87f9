// Records every callback the library makes into the component, for tests
// that check which kinds ran, in what order, with what. Callbacks are plain
// C routines without context, so the recorder is one per process.
#ifndef VEMO_TESTS_END_TO_END_CALLBACK_RECORDER_H
#define VEMO_TESTS_END_TO_END_CALLBACK_RECORDER_H

#include "standin/service/decoded_record.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace vemo::service::test {

struct CallbackCall {
    std::uint32_t kind = 0;
    std::uint32_t connection = 0;
    bool hadData = false;
    DecodedRecord data;          // the record the callback was handed
    std::uint32_t attached = 0;  // VemoClientIsComponentWorksWithVemo() during the call
};

// Runs inside the callback of its kind, on the library's worker thread.
using CallbackHook = std::function<void(std::uint32_t connection, const void* data)>;

/** Registers a recording routine for every kind 1 to 11 and forgets earlier
 *  calls and hooks. */
void InstallCallbacks();

/** Empties every slot again. */
void RemoveCallbacks();

/** Runs hook in the callback of kind, after the call is recorded. */
void SetCallbackHook(std::uint32_t kind, CallbackHook hook);

/** Every call so far, in order. */
std::vector<CallbackCall> CallbackCalls();

/** The kinds of the calls so far, in order. */
std::vector<std::uint32_t> CallbackKinds();

/** Waits until count calls of kind were made; false when the timeout
 *  passed first. */
bool WaitForCallbacks(std::uint32_t kind, std::size_t count, std::chrono::milliseconds timeout);

/** The number of calls of kind so far. */
std::size_t CallbackCount(std::uint32_t kind);

}  // namespace vemo::service::test

#endif
