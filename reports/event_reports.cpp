#include "reports/event_reports.h"

#include "reports/report_request.h"
#include "runtime/client_state.h"
#include "transport/protocol.h"
#include "transport/wire.h"

namespace vemo {

void EncodeLocalTime(const platform::LocalTime& t, std::uint8_t (&bytes)[kLocalTimeSize])
{
    // Word i lands at byte 2 * i, so the day, word 3, fills bytes 6 and 7, after the day of the
    // week.
    const std::uint16_t words[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond};
    for (int i = 0; i < 8; ++i) PutU16(bytes + 2 * i, words[i]);
}

ExchangeResult SendEventReport(ClientState& client, const char* text, std::uint32_t value)
{
    std::uint8_t time[kLocalTimeSize];
    EncodeLocalTime(platform::CurrentLocalTime(), time);
    char taskName[kTaskNameSize];
    client.profile.copyTaskName(taskName);
    RecordFields fields;
    fields.text(tag::event::kText, text)
        .text(tag::event::kTaskName, taskName)
        .u32(tag::event::kValue, value)
        .bytes(tag::event::kTime, time, kLocalTimeSize);
    return SendReport(client.channel, kEventMessage, fields);
}

}  // namespace vemo
