// The file sandbox's request handling fed arbitrary requests in arbitrary
// order: every request gets a whole reply record and a printable trace line,
// and nothing outside the root is ever touched.
#include "standin/service/sandbox/file_sandbox.h"
#include "tests/fuzz/reference_record.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void Check(bool condition)
{
    if (!condition) std::abort();
}

constexpr std::uint32_t kCodes[] = {24, 25, 32, 33, 34, 35, 37, 38, 39, 40, 56, 57, 58};
const std::string kSentinel = "left alone";

struct Place {
    fs::path top;
    fs::path root;
    fs::path outside;
    Place()
    {
        char pattern[] = "/tmp/vemo-sandbox-fuzz-XXXXXX";
        Check(::mkdtemp(pattern) != nullptr);
        top = pattern;
        root = top / "root";
        outside = top / "outside";
        fs::create_directories(root / "sub");
        fs::create_directories(outside);
        std::ofstream(outside / "secret") << kSentinel;
        std::ofstream(root / "sub" / "file.txt") << "inside";
    }
    ~Place()
    {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
};

Place& Here()
{
    static Place place;
    return place;
}

bool OutsideUntouched(const Place& p)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.top)) ++entries;
    std::size_t outsideEntries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.outside)) ++outsideEntries;
    std::ifstream in(p.outside / "secret");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return entries == 2 && outsideEntries == 1 && content == kSentinel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static unsigned runs = 0;
    Place& place = Here();
    if (++runs % 512 == 0) {
        // Keep the root small over a long run.
        std::error_code ignored;
        fs::remove_all(place.root, ignored);
        fs::create_directories(place.root / "sub");
    }
    vemo::service::FileSandbox sandbox(place.root.string());
    std::size_t at = 0;
    for (int requests = 0; at + 3 <= size && requests < 16; ++requests) {
        const std::uint32_t code = kCodes[data[at] % std::size(kCodes)];
        std::size_t length = data[at + 1] | std::size_t{data[at + 2]} << 8;
        at += 3;
        length = std::min(length, size - at);
        const std::vector<std::uint8_t> request(data + at, data + at + length);
        at += length;

        // The trace line of a request stays one short line of printable text.
        const std::string line =
            vemo::service::FileSandbox::describe(code, vemo::ViewRecord(request.data(), request.size()));
        Check(line.size() <= 640 &&
              std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));

        const std::vector<std::uint8_t> reply = sandbox.handle(code, vemo::ViewRecord(request.data(), request.size()));
        // A whole record: its size is its length, and it ends in its end field.
        Check(reply.size() >= 28 && vemo::fuzz::Word(reply.data() + 8) == reply.size());
        const auto fields = vemo::fuzz::ReferenceFields(reply.data(), reply.size());
        Check(!fields.empty() && fields.back().tag == 0 && fields.back().offset + 12 == reply.size());
    }
    Check(OutsideUntouched(place));
    return 0;
}
