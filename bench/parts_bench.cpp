// Small figures of the library's own parts, apart from any transport.
#include "runtime/export_guard.h"
#include "runtime/switch_parser.h"
#include "transport/record_builder.h"
#include "transport/record_reader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace vemo;

// Each pass times a record's whole life, from creation to release, so the cost of allocating and
// freeing it is part of the figure.
void BuildStatusRecord(benchmark::State& state)
{
    for (auto _ : state) {
        // The size argument is the sum of the three fields added below, one string and two 32-bit
        // values; change it together with them.
        RecordBuilder* b = CreateRecord(0xFF110001, 0, StringFieldSize("nightly-scan") + 2 * kU32FieldSize);
        AddStringField(b, 1001, "nightly-scan");
        AddU32Field(b, 1002, 5);
        AddU32Field(b, 1003, 40);
        std::uint8_t* record = FinishRecord(b);
        benchmark::DoNotOptimize(record);
        std::free(record);
    }
}
BENCHMARK(BuildStatusRecord);

void FindLastOfTwentyFields(benchmark::State& state)
{
    // The record is built once outside the timed loop, so only the lookup and the read are
    // measured. Tags run from 1001 to 1020, so the tag looked up is the last one added.
    RecordBuilder* b = CreateRecord(0, 0, 20 * kU32FieldSize);
    for (std::uint32_t tag = 1001; tag <= 1020; ++tag) AddU32Field(b, tag, tag);
    std::uint8_t* record = FinishRecord(b);
    const RecordView view = ViewRecord(record, RecordTotalSize(record));
    for (auto _ : state) {
        std::uint32_t value = 0;
        benchmark::DoNotOptimize(ReadFieldU32(FindField(view, 1020), value));
        benchmark::DoNotOptimize(value);
    }
    std::free(record);
}
BENCHMARK(FindLastOfTwentyFields);

void ParseCommandLine(benchmark::State& state)
{
    // The last switch is quoted as a whole because its value contains a space.
    const char* line = "C:\\Suite\\scanner.exe /quiet /level=3 /ipcservname=scanner_7 \"/root=C:\\Data Files\"";
    for (auto _ : state) {
        SwitchTable* table = ParseSwitches(line);
        benchmark::DoNotOptimize(FindSwitch(table, "ipcservname"));
        FreeSwitches(table);
    }
}
BENCHMARK(ParseCommandLine);

}  // namespace

// What an export's guard costs a call that succeeds: the edge scope and the
// failure note, against the same body called bare. A failure note is only
// written when a call fails, so this is all that succeeding calls pay.
[[gnu::noinline]] std::uint32_t Body(std::uint32_t value)
{
    benchmark::DoNotOptimize(value);
    return value;
}

[[gnu::noinline]] std::uint32_t Guarded(std::uint32_t value)
{
    return AtExport<std::uint32_t>("VemoClientSendStatus", 0, [&] { return Body(value); });
}

void ExportBodyBare(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Body(1));
}
BENCHMARK(ExportBodyBare);

void ExportBodyGuarded(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Guarded(1));
}
BENCHMARK(ExportBodyGuarded);

BENCHMARK_MAIN();
