// A scripted service connection answering file requests with given replies.
#ifndef VEMO_TESTS_FILE_FIXTURE_H
#define VEMO_TESTS_FILE_FIXTURE_H

#include "tests/support/report_fixture.h"

#include <functional>

namespace vemo::testing {

class FileRequests : public Reports {
protected:
    // Accepts the next request and answers it with the record build() makes.
    void reply(const std::function<void(RecordBuilder*)>& build)
    {
        t.acceptRequest();
        RecordBuilder* b = CreateRecord(1, 0, 0);
        build(b);
        t.pushReplyBlock(TakeRecord(FinishRecord(b)));
    }
    void replyResult(std::uint32_t value)
    {
        reply([&](RecordBuilder* b) { AddU32Field(b, 1, value); });
    }
    // The request of the last exchange, whose reply was received: header,
    // data header, record, then the two acknowledgements of the reply.
    Request lastRequestBeforeReply() const
    {
        const auto sent = t.sent();
        EXPECT_GE(sent.size(), 5u);
        if (sent.size() < 5) return {};
        return {sent[sent.size() - 5], sent[sent.size() - 3]};
    }

public:
    // A record nested as raw bytes of a field.
    static Bytes Entry(const std::function<void(RecordBuilder*)>& build)
    {
        RecordBuilder* b = CreateRecord(2, 0, 0);
        build(b);
        return TakeRecord(FinishRecord(b));
    }
};

}  // namespace vemo::testing

#endif
