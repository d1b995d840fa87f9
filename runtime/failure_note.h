// Why an export failed, told in one line on the system's debugger channel:
// "VemoClient: VemoClientInit failed: no transport library in /opt/suite".
// Reasons are noted only on the paths that fail, so a call that succeeds
// costs one thread-local store, and nothing is written unless the export
// then returns its failure value.
#ifndef VEMO_RUNTIME_FAILURE_NOTE_H
#define VEMO_RUNTIME_FAILURE_NOTE_H

#include "transport/exchange_result.h"

namespace vemo {

class ServiceChannel;

// Notes why the export at hand fails, printf-style; the first reason noted
// during an export is the one told. Texts are the library's own words and
// names the component gave; never anything the component keeps secret.
void NoteFailure(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Notes why an exchange with the service on channel gave result, unless a
// reason was noted already.
void NoteExchangeFailure(ExchangeResult result, const ServiceChannel& channel) noexcept;

// The note of one export: forgotten when it begins, told by tell().
class FailureNote {
public:
    FailureNote() noexcept;
    ~FailureNote();
    FailureNote(const FailureNote&) = delete;
    FailureNote& operator=(const FailureNote&) = delete;

    // Writes the line for exportName when a reason was noted.
    void tell(const char* exportName) const noexcept;
};

}  // namespace vemo

#endif
