// The benchmark's client: the raw floor over a plain Unix socket, the raw
// floor over the transport library and the library itself, sending the same
// frames and records to the benchmark's service, interleaved call by call.
//
//   vemo_bench_client [--short] [--threads]     the tables (--threads: only
//                                                the reports from threads)
//   vemo_bench_client --syscalls CALLS           CALLS calls of each case and
//                                                client between marks that a
//                                                trace of system calls shows
#include "bench_protocol.h"
#include "probes.h"
#include "raw_link.h"

#include "transport/frame.h"
#include "transport/record_builder.h"
#include "transport/record_reader.h"
#include "vemo_client.h"
#ifdef VEMO_BENCH_LOCK_WAITS
#include "runtime/client_state.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vemo;
using namespace vemo::bench;
using Clock = std::chrono::steady_clock;

const char* const kTaskName = "bench";
const char* const kCustomName = "get-config";
const char* const kSearchPath = "/bench/*";

// ---- Allocation counter (the preloaded library, when there is one) -------

AllocationCount g_allocations = nullptr;

// The counter belongs to the calling thread, so a difference of two readings covers what that
// thread allocated and nothing made on other threads. Without a counter both readings are 0 and
// PrintCaseTable prints n/a.
unsigned long Allocations() { return g_allocations != nullptr ? g_allocations() : 0; }

// ---- Prebuilt frames and records of the raw clients ---------------------

Bytes Finish(RecordBuilder* b)
{
    // The length is read out of the record itself, so the copy has to be made before the block is
    // freed. The block is released with free, not delete.
    std::uint8_t* record = FinishRecord(b);
    Bytes bytes(record, record + RecordTotalSize(record));
    std::free(record);
    return bytes;
}

struct Request {
    std::uint8_t command[kFrameSize] = {};
    Bytes record;
};

// The 1 in the header announces that a record follows. The service receives a block only if the
// flag word is not 0, so a header without it would leave the two sides waiting for different
// things.
Request Make(std::uint32_t code, std::uint32_t fourthWord, Bytes record)
{
    Request r;
    WriteCommandHeader(r.command, code, 1, 0, fourthWord);
    r.record = std::move(record);
    return r;
}

Bytes StatusRecord(std::uint32_t status)
{
    // The size handed to CreateRecord is the sum of the fields added below it, here one string and
    // one 32-bit number. A field added later has to be counted in both places.
    RecordBuilder* b = CreateRecord(0xFF110001, 0, StringFieldSize(kTaskName) + kU32FieldSize);
    AddStringField(b, 1001, kTaskName);
    AddU32Field(b, 1002, status);
    return Finish(b);
}

Bytes HandleRecord(std::uint32_t code, std::uint32_t handle)
{
    RecordBuilder* b = CreateRecord(code, 0, kU32FieldSize);
    AddU32Field(b, 1003, handle);
    return Finish(b);
}

// Requests are built once, before any timing, so the raw clients spend their measured time on
// transfers alone. The find-next and find-close requests can carry a fixed handle because the
// service answers find-first with kBenchSearch.
struct RawRequests {
    Request status = Make(0xFF110001, 60000, StatusRecord(5));
    Request reattachStatus = Make(0xFF110001, 60000, StatusRecord(6));
    Request statistics;
    Request custom;
    Request read;
    Request write;
    Request findFirst;
    Request findNext = Make(38, 0, HandleRecord(38, kBenchSearch));
    Request findClose = Make(39, 0, HandleRecord(39, kBenchSearch));
    std::uint8_t probe[kFrameSize] = {};

    // The payloads are read through bare pointers, so they must hold at least 60 and kWriteSize
    // bytes. The finished requests keep their own copies and do not refer to them afterwards.
    explicit RawRequests(const Bytes& payload60, const Bytes& payload64k)
    {
        RecordBuilder* b = CreateRecord(0xFF110002, 0, StringFieldSize(kTaskName) + StringFieldSize(""));
        AddStringField(b, 1001, kTaskName);
        AddStringField(b, 1002, "");
        statistics = Make(0xFF110002, 60000, Finish(b));

        b = CreateRecord(0xFF110010, 0, StringFieldSize(kCustomName) + kFieldHeaderSize + 60);
        AddStringField(b, 1001, kCustomName);
        AddField(b, 1002, payload60.data(), 60);
        custom = Make(0xFF110010, 0, Finish(b));

        b = CreateRecord(33, 0, 2 * kU32FieldSize);
        AddU32Field(b, 1003, kBenchFile);
        AddU32Field(b, 1004, kReadSize);
        read = Make(33, 0, Finish(b));

        b = CreateRecord(32, 0, 2 * kU32FieldSize + kFieldHeaderSize + kWriteSize);
        AddU32Field(b, 1003, kBenchFile);
        AddU32Field(b, 1011, kWriteSize);
        AddField(b, 2, payload64k.data(), kWriteSize);
        write = Make(32, 0, Finish(b));

        b = CreateRecord(37, 0, kU32FieldSize + StringFieldSize(kSearchPath));
        AddU32Field(b, 1010, 0);
        AddStringField(b, 1000, kSearchPath);
        findFirst = Make(37, 0, Finish(b));

        // An all-zero header announces no record, so the service answers it with an
        // acknowledgement and nothing more.
        WriteCommandHeader(probe, 0, 0, 0, 0);
    }
};

// ---- The three clients ----------------------------------------------------

enum Case { kStatus, kCustom, kRead, kWrite, kListing, kAttach, kCaseCount };
// Both tables are indexed by Case and must keep its order. A name too many does not compile, but
// one too few leaves a null pointer at the end.
const char* const kCaseNames[kCaseCount] = {"status", "custom", "read", "write", "listing", "attach"};
const char* const kCaseLabels[kCaseCount] = {
    "status report (3 round trips)", "custom command, 60 B reply", "file read of 1 MiB",
    "file write of 64 KiB",          "listing of 100 entries",     "attach (re-attach)"};

// One call of Run carries out a whole case with all its round trips and returns false if a step
// failed. The clients keep connections and buffers between calls, and main runs them one at a
// time.
class Client {
public:
    virtual ~Client() = default;
    virtual const char* Name() const = 0;
    virtual bool Run(Case c) = 0;
};

// Asks the service to attach a server; the attach then arrives there.
class AttachControl {
public:
    explicit AttachControl(RawTransport& transport) : link_(transport.Connect("zulvemo_ipc")) {}
    bool Ready() const { return link_ != nullptr; }

    bool Ask(const std::string& server)
    {
        // The request is built at the first call for a name and reused after that, an empty record
        // marking one not built yet. True means only that the request was delivered: the service
        // acknowledges it before it attaches and sends no reply, so callers must wait for the
        // attach itself.
        auto& request = requests_[server];
        if (request.record.empty()) {
            RecordBuilder* b = CreateRecord(kAttachMeCommand, 0, StringFieldSize(server.c_str()));
            AddStringField(b, 1001, server.c_str());
            request = Make(kAttachMeCommand, 0, Finish(b));
        }
        return RawRequest(*link_, request.command, request.record);
    }

private:
    std::unique_ptr<Link> link_;
    std::map<std::string, Request> requests_;
};

class RawClient final : public Client {
public:
    // With copyReads, a read also copies the data of the reply into a
    // buffer of the caller's, as the library must.
    RawClient(RawTransport* transport, const RawRequests& requests, AttachControl& control, std::string inbound,
              bool copyReads = false)
        : transport_(transport),
          requests_(requests),
          control_(control),
          inbound_(std::move(inbound)),
          readBuffer_(copyReads ? kReadSize : 0)
    {
        link_.reset(transport_->Connect("zulvemo_ipc"));
        // Listening has to start before the first attach is requested, because the service then
        // connects to this name.
        listening_ = transport_->Listen(inbound_);
    }
    bool Ready() const { return link_ != nullptr && listening_; }
    const char* Name() const override { return transport_->Name(); }

    bool Run(Case c) override
    {
        Link& link = *link_;
        switch (c) {
        case kStatus: return Send(requests_.status);
        case kCustom: return Send(requests_.custom) && RawReceive(link, reply_);
        case kRead: {
            if (!Send(requests_.read) || !RawReceive(link, reply_)) return false;
            if (readBuffer_.empty()) return true;
            // Field 2 carries the data of the file. A reply without it, or with more bytes than
            // the buffer holds, fails the call before anything is copied. An empty readBuffer_
            // marks the client that does not copy.
            const Field data = FindField(ViewRecord(reply_.data(), reply_.size()), 2);
            if (!data || data.length() > readBuffer_.size()) return false;
            std::memcpy(readBuffer_.data(), data.data(), data.length());
            return true;
        }
        case kWrite: return Send(requests_.write) && RawReceive(link, reply_);
        case kListing: {
            // One listing costs 102 requests: find-first brings entry 0, the first 99 find-next
            // calls bring the others, the hundredth is told that there are no more, and find-close
            // ends the search. The library makes the same calls, so the two compare.
            bool ok = Send(requests_.findFirst) && RawReceive(link, reply_);
            for (std::uint32_t i = 0; ok && i < kListingEntries; ++i) {
                ok = Send(requests_.findNext) && RawReceive(link, reply_);
            }
            return ok && Send(requests_.findClose) && RawReceive(link, reply_);
        }
        case kAttach: {
            if (!control_.Ask(inbound_)) return false;
            // The service connects only once it has been asked, so accepting comes after Ask. It
            // keeps that connection for later attaches, which is why the link is accepted once and
            // then reused; accepting again would wait for a connection that is not coming.
            if (!inboundLink_) inboundLink_.reset(transport_->Accept());
            if (!inboundLink_ || !RawAcceptCommand(*inboundLink_, reply_)) return false;
            // The old connection answers the probe: report 6, then the
            // statistics that follow every attach.
            std::uint8_t ack[kFrameSize];
            return link.Send(requests_.probe, kFrameSize) && link.Recv(ack, kFrameSize) && IsCommandAck(ack) &&
                   Send(requests_.reattachStatus) && Send(requests_.statistics);
        }
        default: return false;
        }
    }

    // One report, for the thread runs.
    bool Report() { return Send(requests_.status); }

private:
    bool Send(const Request& r) { return RawRequest(*link_, r.command, r.record); }

    // Declared before the links so that it is destroyed after them, since members go in reverse
    // order. The client owns the transport it is given, while the requests and the control are
    // borrowed and must outlive it.
    std::unique_ptr<RawTransport> transport_;
    const RawRequests& requests_;
    AttachControl& control_;
    std::string inbound_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<Link> inboundLink_;
    bool listening_ = false;
    Bytes reply_;
    Bytes readBuffer_;
};

// Attaches seen by the library's callback. A mutex and a condition rather
// than an atomic's wait, which can miss a wake-up in some C++ runtimes.
std::mutex g_attachMutex;
std::condition_variable g_attached;
// Guarded by g_attachMutex. Attach looks only for a change of the value, so it needs no reset
// between attaches.
std::uint32_t g_attaches = 0;

std::uint32_t VEMO_CALL OnAttached(std::uint32_t, const void*)
{
    {
        // Counting under the mutex keeps Attach from testing the old value and then going to sleep
        // just after the notification has passed.
        std::lock_guard<std::mutex> hold(g_attachMutex);
        ++g_attaches;
    }
    g_attached.notify_all();
    return 0;
}

// The custom command case releases its reply with std::free, so the block handed out here has to
// come from malloc. Changing one means changing both.
void* VEMO_CALL AllocReply(std::uint32_t size) { return std::malloc(size); }
void VEMO_CALL FreeReply(void* block) { std::free(block); }

class LibraryClient final : public Client {
public:
    LibraryClient(AttachControl& control, const Bytes& payload60, const Bytes& payload64k)
        : control_(control), payload60_(payload60), payload64k_(payload64k), buffer_(kReadSize)
    {
        // The callback is registered before anything can attach, otherwise the first attach would
        // go uncounted and Attach would wait in vain. A failed step leaves initialised_ false and
        // skips the steps after it.
        VemoClientRegisterClientCallback(1, OnAttached);
        initialised_ = VemoClientInitEx(1, kServer, AllocReply, FreeReply) == 1;
        // The first attach opens the service connection.
        initialised_ = initialised_ && Attach() && VemoClientIsComponentWorksWithVemo() == 1;
    }
    ~LibraryClient() override { VemoClientDone(); }
    bool Ready() const { return initialised_; }
    const char* Name() const override { return "library"; }

    bool Run(Case c) override
    {
        switch (c) {
        case kStatus: return VemoClientSendStatus(5) == 1;
        case kCustom: {
            // Starting from null lets the free below run whether or not the call produced a reply.
            void* reply = nullptr;
            std::uint32_t size = 0;
            const bool ok =
                VemoClientSendCustomCommand(kCustomName, payload60_.data(), 60, &reply, &size) == 1 && size == 60;
            std::free(reply);
            return ok;
        }
        case kRead: {
            std::uint32_t read = 0;
            return VemoClientIOReadFile(kBenchFile, buffer_.data(), kReadSize, &read) == 1 && read == kReadSize;
        }
        case kWrite: {
            std::uint32_t written = 0;
            return VemoClientIOWriteFile(kBenchFile, payload64k_.data(), kWriteSize, &written) == 1 &&
                   written == kWriteSize;
        }
        case kListing: {
            VemoFindData data{};
            // The first entry comes with the handle, so the count starts at 1 and 99 successful
            // find-next calls bring it to 100. A search that could not be opened counts 0 entries
            // and fails the case.
            const std::uint32_t search = VemoClientIOFindFirstFile(0, kSearchPath, &data);
            std::uint32_t entries = search != 0 ? 1 : 0;
            while (search != 0 && VemoClientIOFindNextFile(search, &data) == 1) ++entries;
            return VemoClientIOFindClose(search) == 1 && entries == kListingEntries;
        }
        case kAttach: return Attach();
        default: return false;
        }
    }

private:
    static constexpr const char* kServer = "bench_library";

    bool Attach()
    {
        // The count is taken before the request goes out because the attach may finish before the
        // wait begins. If it was 4 and the callback has already made it 5, the condition holds at
        // once and the wait returns without sleeping. With no attach in ten seconds the result is
        // false.
        std::uint32_t before = 0;
        {
            std::lock_guard<std::mutex> hold(g_attachMutex);
            before = g_attaches;
        }
        if (!control_.Ask(kServer)) return false;
        std::unique_lock<std::mutex> hold(g_attachMutex);
        return g_attached.wait_for(hold, std::chrono::seconds(10), [&] { return g_attaches != before; });
    }

    AttachControl& control_;
    const Bytes& payload60_;
    const Bytes& payload64k_;
    Bytes buffer_;
    bool initialised_ = false;
};

// ---- Figures ----------------------------------------------------------------

double Median(std::vector<double> v)
{
    // The values come in by copy, since they are sorted here. An even count takes the mean of the
    // middle two, so 1, 2, 3 and 10 give 2.5. An empty list gives 0, as for the fourth column of
    // every case but the read.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    double medianUs = 0;
    double allocationsPerCall = 0;
};

struct Settings {
    int passes = 3;
    int callsPerPass[kCaseCount] = {400, 300, 60, 200, 20, 60};
    int threadRounds = 30;
    double threadSeconds = 4.5;  // for each thread count, over all rounds
};

// Every client makes one call in turn, the order turning from call to
// call, so that the noise of the machine falls on all of them alike.
std::vector<Figures> Measure(const std::vector<Client*>& clients, Case c, int calls, bool* ok)
{
    const std::size_t n = clients.size();
    std::vector<std::vector<double>> times(n);
    std::vector<unsigned long> allocations(n, 0);
    // One untimed call of each client takes the one-time work out of the figures, such as building
    // an attach request or accepting the inbound connection. A failure here still counts against
    // the run.
    for (std::size_t k = 0; k < n; ++k) {
        if (!clients[k]->Run(c)) *ok = false;  // warm-up
    }
    for (int i = 0; i < calls; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // With three clients, call 0 runs them in the order 0, 1, 2 and call 1 in the order 1,
            // 2, 0, so each takes every place equally often over three calls.
            const std::size_t k = (i + j) % n;
            // The counter is read outside the two clock readings, so reading it costs no measured
            // time. The time is stored after the second reading, which keeps the growth of that
            // vector out of the allocations.
            const unsigned long a0 = Allocations();
            const auto t0 = Clock::now();
            const bool done = clients[k]->Run(c);
            const auto t1 = Clock::now();
            allocations[k] += Allocations() - a0;
            if (!done) *ok = false;
            times[k].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    std::vector<Figures> figures(n);
    for (std::size_t k = 0; k < n; ++k) {
        figures[k].medianUs = Median(times[k]);
        figures[k].allocationsPerCall = calls > 0 ? static_cast<double>(allocations[k]) / calls : 0;
    }
    return figures;
}

// Threads that stay for the whole run and send reports in rounds, parked
// between them, so that the share of each thread is counted over every round.
class ReportTeam {
public:
    // With timed, each report's time is kept, for its longest and its
    // 99.9th percentile.
    explicit ReportTeam(int threads, bool timed = false) : counts_(threads, 0), times_(timed ? threads : 0)
    {
        for (auto& t : times_) t.reserve(kTimesKept);
        for (int t = 0; t < threads; ++t) pool_.emplace_back([this, t] { Work(t); });
    }
    ~ReportTeam()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quit_ = true;
            ++round_;
        }
        changed_.notify_all();
        for (auto& th : pool_) th.join();
    }
    ReportTeam(const ReportTeam&) = delete;
    ReportTeam& operator=(const ReportTeam&) = delete;

    // Reports per second over one round, from its start until every thread
    // has ended the report at hand. With only, that one thread of the team
    // sends alone and the others stay parked; its reports count apart, so
    // that the team's shares and times are those of its whole rounds.
    double RunRound(double seconds, int only = -1)
    {
        const unsigned long before = Total() + soloReports_;
        const auto t0 = Clock::now();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            parked_ = 0;
            only_ = only;
            running_.store(true);
            ++round_;
        }
        changed_.notify_all();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        running_.store(false);
        {
            std::unique_lock<std::mutex> hold(mutex_);
            changed_.wait(hold, [&] { return parked_ == pool_.size(); });
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        return (Total() + soloReports_ - before) / elapsed;
    }

    // The longest report and the 99.9th percentile, in µs, over all rounds.
    std::pair<double, double> LongestAndTail() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<float> all;
        for (const auto& t : times_) all.insert(all.end(), t.begin(), t.end());
        if (all.empty()) return {0, 0};
        std::sort(all.begin(), all.end());
        return {all.back(), all[static_cast<std::size_t>(0.999 * static_cast<double>(all.size() - 1))]};
    }

    // The thread with the fewest reports over all rounds / the mean.
    double FewestShare() const
    {
        // Total locks the same mutex, which is not recursive, so it must be called before the lock
        // is taken here. Counts of 90, 100, 100 and 110 have a mean of 100 and give 0.90, and a
        // single thread gives 1. The team must have at least one thread.
        const unsigned long total = Total();
        std::lock_guard<std::mutex> hold(mutex_);
        const unsigned long fewest = *std::min_element(counts_.begin(), counts_.end());
        return total > 0 ? fewest / (static_cast<double>(total) / counts_.size()) : 0;
    }

private:
    void Work(int t)
    {
        unsigned seen = 0;
        for (;;) {
            bool solo = false;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [&] { return round_ != seen; });
                seen = round_;
                if (quit_) return;
                if (only_ >= 0 && only_ != t) {
                    ++parked_;
                    hold.unlock();
                    changed_.notify_all();
                    continue;
                }
                solo = only_ >= 0;
            }
            unsigned long n = 0;
            std::vector<float>* times = times_.empty() || solo ? nullptr : &times_[t];
            while (running_.load()) {
                const auto t0 = times != nullptr ? Clock::now() : Clock::time_point();
                if (VemoClientSendStatus(5) == 1) ++n;
                if (times != nullptr && times->size() < kTimesKept) {
                    times->push_back(std::chrono::duration<float, std::micro>(Clock::now() - t0).count());
                }
            }
            {
                std::lock_guard<std::mutex> hold(mutex_);
                (solo ? soloReports_ : counts_[t]) += n;
                ++parked_;
            }
            changed_.notify_all();
        }
    }

    unsigned long Total() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        unsigned long total = 0;
        for (unsigned long n : counts_) total += n;
        return total;
    }

    static constexpr std::size_t kTimesKept = 1 << 18;

    mutable std::mutex mutex_;  // all below but running_, the pool and the times
    std::condition_variable changed_;
    std::vector<unsigned long> counts_;
    // Each thread's own, written while it runs a round and read between rounds.
    std::vector<std::vector<float>> times_;
    unsigned long soloReports_ = 0;
    unsigned round_ = 0;
    int only_ = -1;
    std::size_t parked_ = 0;
    bool quit_ = false;
    std::atomic<bool> running_{false};
    // Declared last because the threads start inside the constructor and use the members above,
    // which must exist by then.
    std::vector<std::thread> pool_;
};

double RawThroughput(RawClient& raw, double seconds)
{
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    unsigned long n = 0;
    while (Clock::now() < end) {
        if (raw.Report()) ++n;
    }
    // The last report may run past the end, so the rate is taken over the time really spent and
    // not over the time asked for.
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

// The two floors, by their names.
struct Floors {
    const char* system;
    const char* transport;
};

// The columns of medians are the system floor, the transport floor, the library and the copying
// client, in the order in which main lists its clients. The fourth is filled for the read alone.
void PrintCaseTable(const Floors& floors, const std::vector<std::vector<double>>& medians,
                    const std::vector<double>& allocations)
{
    std::printf("| case | %s µs | %s µs | library µs | library / %s | library / %s | allocations per call |\n",
                floors.system, floors.transport, floors.transport, floors.system);
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (int c = 0; c < kCaseCount; ++c) {
        const auto& m = medians[c];
        char allocs[32] = "n/a";
        if (g_allocations != nullptr) std::snprintf(allocs, sizeof allocs, "%.2f", allocations[c]);
        std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %.2f | %s |\n", kCaseLabels[c], m[0], m[1], m[2], m[2] / m[1],
                    m[2] / m[0], allocs);
    }
    const double readMiBs = kReadSize / medians[kRead][2];  // bytes per µs = MB/s
    // Throughput is the inverse of time, so the share of raw is the raw time over the library's.
    // With 400 µs raw and 500 µs for the library it is 0.80.
    std::printf("\n1 MiB read: library %.0f MB/s, %s %.0f MB/s: throughput %.2f of raw\n", readMiBs, floors.system,
                kReadSize / medians[kRead][0], medians[kRead][0] / medians[kRead][2]);
    std::printf("%s copying the data into the caller's buffer %.0f MB/s: library throughput %.2f of that\n",
                floors.system, kReadSize / medians[kRead][3], medians[kRead][3] / medians[kRead][2]);
}

std::string Dir()
{
    const char* dir = std::getenv("VEMO_IPC_DIR");
    return dir != nullptr ? dir : "";
}

int Usage()
{
    std::fprintf(stderr, "usage: vemo_bench_client [--short] [--threads] | --syscalls CALLS | --lock-waits\n");
    return 2;
}

// 16 threads send reports for the rounds of a thread run, and the lock's own
// log tells how long they waited for it. The library's internals are only
// at hand in the build linked against its objects, the same objects as the
// shipped library's; the library's exports give nothing of this.
int PrintLockWaits([[maybe_unused]] const Settings& settings)
{
#ifdef VEMO_BENCH_LOCK_WAITS
    ReportTeam sixteen(16);
    for (int round = 0; round < settings.threadRounds; ++round) {
        sixteen.RunRound(settings.threadSeconds / settings.threadRounds);
    }
    const vemo::RequestLock::Waits waits = vemo::g_client.channel.lockWaits();
    std::uint64_t entries = 0;
    for (std::size_t b = 1; b < vemo::RequestLock::kWaitBuckets; ++b) entries += waits.entries[b];
    std::printf("16 threads, wait for the request lock: longest %.2f ms, 99.9th percentile under %.2f ms "
                "(%llu of %llu entries waited)\n",
                static_cast<double>(waits.longestUs) / 1000, static_cast<double>(waits.percentileUs(0.999)) / 1000,
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(entries + waits.entries[0]));
    return 0;
#else
    std::fprintf(stderr, "bench: --lock-waits needs the build linked against the library's objects\n");
    return 2;
#endif
}

void Mark(const char* what, int c, const Client& client)
{
    char text[96];
    // A mark reads like "bench-mark begin status|library". Names have to keep it under 96
    // characters, since snprintf returns the full length even when it cuts the text, and that
    // length is passed on.
    const int n = std::snprintf(text, sizeof text, "bench-mark %s %s|%s", what, kCaseNames[c], client.Name());
    TraceMark(text, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv)
{
    g_allocations = FindAllocationCounter();
    Settings settings;
    int syscallCalls = 0;
    bool threadsOnly = false;
    bool lockWaits = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--short") {
            settings.passes = 1;
            for (int& calls : settings.callsPerPass) calls = std::max(5, calls / 10);
            settings.threadRounds = 3;
            settings.threadSeconds = 0.3;
        } else if (arg == "--threads") {
            threadsOnly = true;
        } else if (arg == "--lock-waits") {
            lockWaits = true;
        } else if (arg == "--syscalls" && i + 1 < argc) {
            syscallCalls = std::atoi(argv[++i]);
            if (syscallCalls <= 0) return Usage();
        } else {
            return Usage();
        }
    }

    const Bytes payload60(60, 'c');
    const Bytes payload64k(kWriteSize, 'w');
    const RawRequests requests(payload60, payload64k);
    auto controlTransport = std::unique_ptr<RawTransport>(SystemTransport(Dir()));
    AttachControl control(*controlTransport);
    RawClient socketClient(SystemTransport(Dir()), requests, control, "bench_raw_socket");
    RawClient ipcClient(IpcLibraryTransport(), requests, control, "bench_raw_ipc");
    RawClient copyingClient(SystemTransport(Dir()), requests, control, "bench_raw_socket_copy", true);
    LibraryClient library(control, payload60, payload64k);
    const char* missing = !control.Ready()         ? "the service's control connection"
                          : !socketClient.Ready()  ? socketClient.Name()
                          : !ipcClient.Ready()     ? ipcClient.Name()
                          : !copyingClient.Ready() ? copyingClient.Name()
                          : !library.Ready()       ? "the library"
                                                   : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "bench: could not set up %s (is the bench service running?)\n", missing);
        return 1;
    }

    if (lockWaits) return PrintLockWaits(settings);

    bool ok = true;
    const std::vector<Client*> clients = {&socketClient, &ipcClient, &library};
    if (syscallCalls > 0) {
        for (int c = 0; c < kCaseCount; ++c) {
            for (Client* client : clients) {
                ok = client->Run(static_cast<Case>(c)) && ok;  // warm-up
                Mark("begin", c, *client);
                for (int i = 0; i < syscallCalls; ++i) ok = client->Run(static_cast<Case>(c)) && ok;
                Mark("end", c, *client);
            }
        }
        return ok ? 0 : 1;
    }

    // The read is also measured against a raw client that copies the data
    // out of the reply, as the library's reply step must: the floor that a
    // library receiving the whole reply in one transfer can reach.
    std::vector<Client*> readClients = clients;
    readClients.push_back(&copyingClient);
    std::vector<std::vector<double>> medians(kCaseCount, std::vector<double>(4, 0));
    std::vector<double> allocations(kCaseCount, 0);
    std::vector<std::vector<std::vector<double>>> passMedians(kCaseCount, std::vector<std::vector<double>>(4));
    for (int pass = 0; pass < settings.passes && !threadsOnly; ++pass) {
        for (int c = 0; c < kCaseCount; ++c) {
            const auto figures =
                Measure(c == kRead ? readClients : clients, static_cast<Case>(c), settings.callsPerPass[c], &ok);
            for (std::size_t k = 0; k < figures.size(); ++k) passMedians[c][k].push_back(figures[k].medianUs);
            allocations[c] = figures[2].allocationsPerCall;
        }
    }
    for (int c = 0; c < kCaseCount; ++c) {
        for (int k = 0; k < 4; ++k) medians[c][k] = Median(passMedians[c][k]);
    }

    const Floors floors{socketClient.Name(), ipcClient.Name()};
    if (!threadsOnly) PrintCaseTable(floors, medians, allocations);

    // The raw stream and the teams take short rounds in turn, the order
    // turning from round to round, so that the noise of the machine falls on
    // all of them alike; a team's figure against one thread is the median of
    // the ratios within each round. One thread is a different thread of the
    // 16 each round: on a loaded
    // machine a thread's speed depends on where the scheduler keeps it
    // (beside the Wine server or not), and a single thread kept for the whole
    // run would make every figure against it a matter of its luck.
    const int kThreadCounts[] = {1, 4, 16};
    constexpr int kRuns = 4;  // the raw stream, then the three teams
    const double seconds = settings.threadSeconds / settings.threadRounds;
    ReportTeam four(4);
    ReportTeam sixteen(16, true);
    const auto runTeam = [&](int run, int round) {
        return run == 1 ? sixteen.RunRound(seconds, round % 16) : (run == 2 ? four : sixteen).RunRound(seconds);
    };
    std::vector<std::vector<double>> rates(kRuns);
    std::vector<std::vector<double>> againstOne(kRuns);
    const bool printRounds = std::getenv("VEMO_BENCH_ROUNDS") != nullptr;
    for (int round = 0; round < settings.threadRounds; ++round) {
        double rate[kRuns] = {};
        for (int j = 0; j < kRuns; ++j) {
            const int run = (round + j) % kRuns;
            rate[run] = run == 0 ? RawThroughput(ipcClient, seconds) : runTeam(run, round);
        }
        if (printRounds) {
            std::fprintf(stderr, "round %d: raw %.0f, 1 thread %.0f, 4 threads %.0f, 16 threads %.0f reports/s\n", round,
                         rate[0], rate[1], rate[2], rate[3]);
        }
        for (int run = 0; run < kRuns; ++run) {
            rates[run].push_back(rate[run]);
            againstOne[run].push_back(rate[1] > 0 ? rate[run] / rate[1] : 0);
        }
    }
    const double rawRate = Median(rates[0]);
    std::printf(
        "\n| status reports from | reports/s | vs one thread | vs one %s stream | "
        "fewest reports of a thread / mean |\n",
        floors.transport);
    std::printf("|---|---:|---:|---:|---:|\n");
    std::printf("| %s, 1 stream | %.0f | | 1.00 | |\n", floors.transport, rawRate);
    for (int i = 0; i < 3; ++i) {
        const double rate = Median(rates[i + 1]);
        std::printf("| library, %d thread%s | %.0f | %.2f | %.2f | %.2f |\n", kThreadCounts[i],
                    kThreadCounts[i] == 1 ? "" : "s", rate, Median(againstOne[i + 1]), rate / rawRate,
                    i == 0 ? 1.0 : (i == 1 ? four : sixteen).FewestShare());
    }
    // At 16 threads a report's time is almost all its wait for the lock: the
    // exchange itself takes a sixteenth of a round of the others.
    const auto [longest, tail] = sixteen.LongestAndTail();
    std::printf("\n16 threads, time of one report (its wait for the lock included): longest %.2f ms, "
                "99.9th percentile %.2f ms\n",
                longest / 1000, tail / 1000);
    if (!ok) {
        std::fprintf(stderr, "bench: some calls failed\n");
        return 1;
    }
    return 0;
}
