// The tree that escape attempts start from: base/outside holds what must
// stay out of reach, base/root is served. Both ways of resolving are checked.
#ifndef VEMO_TESTS_SERVICE_SANDBOX_ESCAPE_FIXTURE_H
#define VEMO_TESTS_SERVICE_SANDBOX_ESCAPE_FIXTURE_H

#include "tests/standin/service/sandbox/sandbox_fixture.h"

#include <functional>
#include <map>
#include <string>

namespace vemo::service::testing {

// Every entry under a directory, links as links, with the bytes of files.
inline std::map<std::string, std::string> Snapshot(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const fs::file_status status = fs::symlink_status(p);
        std::string what;
        if (fs::is_symlink(status)) {
            what = "link " + fs::read_symlink(p).string();
        } else if (fs::is_directory(status)) {
            what = "dir";
        } else {
            what = "file " + ReadWhole(p);
        }
        tree[fs::relative(p, top).string()] = what;
    }
    return tree;
}

class EscapeTest : public SandboxTest, public ::testing::WithParamInterface<PathResolution> {
public:
    void SetUp() override
    {
        MakeTree(GetParam());
        fs::create_directories(base / "outside" / "dir");
        WriteWhole(base / "outside" / "secret.txt", "secret");
        fs::create_directories(root / "sub");
        WriteWhole(root / "sub" / "data.bin", "data");
    }
};

// One attempt, and where its reply says that it failed.
struct Escape {
    const char* name;
    std::function<Bytes(EscapeTest&)> request;
    std::uint32_t tag;  // the reply field that tells the failure
    std::uint32_t failure;
};

inline Bytes OpenRequest(const char* path, std::uint32_t disposition)
{
    return request::CreateFile(path, kReadWrite, disposition);
}

// Makes the attempt, checks that it failed, changed nothing and left the
// sandbox serving.
inline void ExpectRefused(EscapeTest& test, const Escape& e)
{
    SCOPED_TRACE(e.name);
    const std::map<std::string, std::string> before = Snapshot(test.base);
    const Bytes request = e.request(test);
    const Reply reply = test.Call(request);
    EXPECT_EQ(reply.U32(e.tag), e.failure);
    EXPECT_FALSE(reply.Data().has_value()) << "nothing read or listed";
    EXPECT_EQ(Snapshot(test.base), before) << "nothing made or changed";
    EXPECT_EQ(test.Result(request::Access("sub/data.bin", 4)), 0u) << "still serving";
}

inline std::string ResolutionName(const ::testing::TestParamInfo<PathResolution>& info)
{
    return info.param == PathResolution::kKernel ? std::string("Kernel") : std::string("Walk");
}

}  // namespace vemo::service::testing

#endif
