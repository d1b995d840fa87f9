/*
 * Supplies a handler that keeps no state and answers under the request's own code, whatever the
 * request holds.
 */
#include "standin/service/file_request_handler.h"

#include "standin/service/record_writer.h"

namespace vemo::service {

FileRequestHandler RefusingFileRequestHandler()
{
    return [](const ReceivedMessage& request) -> std::optional<std::vector<std::uint8_t>> {
        return RecordWriter(request.code).u32(1, 0).finish();
    };
}

}  // namespace vemo::service
