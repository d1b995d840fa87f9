// A root with a folder and a file in it, and the reason the trace gives for
// a request naming a path beneath it.
#ifndef VEMO_TESTS_TOOLS_REFUSAL_REASON_FIXTURE_H
#define VEMO_TESTS_TOOLS_REFUSAL_REASON_FIXTURE_H

#include "standin/service/record_writer.h"
#include "tools/vemo-service/refusal_reason.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vemo::tools {

// Gives each test its own small directory tree and turns a code and a path into the text that
// explains the refusal. SetUp fills the root before the test body runs and TearDown removes it.
// ExpectReasons passes each row to Reason, which encodes a request and has it judged against that
// same root.
class RefusalReasonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() / ("vemo-refusal-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(root_ / "reports");
        std::ofstream(root_ / "reports" / "scan.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string Reason(std::uint32_t code, const char* path)
    {
        service::RecordWriter request(code);
        request.u32(1010, 0);
        // A null path leaves field 1000 out of the record altogether, which is a different request
        // from one holding an empty text.
        if (path) request.text(1000, path);
        // Kept in a named local because the view is built from a bare pointer and size; the buffer
        // has to live until RefusalReason returns.
        const auto bytes = request.finish();
        return RefusalReason(root_, code, ViewRecord(bytes.data(), bytes.size()));
    }

    struct Case {
        std::uint32_t code;
        const char* path;
        const char* reason;
    };
    void ExpectReasons(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path ? c.path : "(null)");
            EXPECT_EQ(Reason(c.code, c.path), c.reason);
        }
    }

    std::filesystem::path root_;
};

}  // namespace vemo::tools

#endif
