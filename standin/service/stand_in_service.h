// The stand-in for the suite's central process, for tests and tools:
//
//   ServiceEndpoint service;               // serves "zulvemo_ipc"
//   service.start();
//   ComponentLink link;                    // drives one component
//   link.connect("scanner");
//   link.attach("nightly", {{5, 1, "found"}});
//   auto status = service.messages().waitFor(WithCode(kStatusMessage), 5s);
//
// Both sides speak only through the transport's C interface and count
// their use of it, so a component may live in the same process.
#ifndef VEMO_SERVICE_STAND_IN_SERVICE_H
#define VEMO_SERVICE_STAND_IN_SERVICE_H

#include "standin/service/attach_record.h"
#include "standin/service/component_link.h"
#include "standin/service/custom_reply.h"
#include "standin/service/decoded_record.h"
#include "standin/service/exchange.h"
#include "standin/service/file_request_handler.h"
#include "transport/protocol.h"
#include "standin/service/message_log.h"
#include "standin/service/received_message.h"
#include "standin/service/record_writer.h"
#include "standin/service/service_endpoint.h"

#endif
