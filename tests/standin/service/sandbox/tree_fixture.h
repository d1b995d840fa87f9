// A tree over a fresh root, for the tests of the platform's file access
// beneath it; each link policy in turn.
#ifndef VEMO_TESTS_SERVICE_SANDBOX_TREE_FIXTURE_H
#define VEMO_TESTS_SERVICE_SANDBOX_TREE_FIXTURE_H

#include "standin/platform/sandbox_files.h"
#include "tests/standin/service/sandbox/sandbox_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace vemo::platform::testing {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// base/root is the tree, with sub/data.bin; base/outside is out of reach.
class SandboxFilesTest : public ::testing::TestWithParam<LinkPolicy> {
protected:
    void SetUp() override
    {
        base = service::testing::FreshFolder("vemo-tree-");
        root = base / "root";
        fs::create_directories(root / "sub");
        fs::create_directories(base / "outside");
        service::testing::WriteWhole(root / "sub" / "data.bin", "data");
        service::testing::WriteWhole(base / "outside" / "secret.txt", "secret");
        std::error_code error;
        tree = SandboxTree::Open(root.string(), GetParam(), error);
        ASSERT_TRUE(tree.has_value()) << error.message();
    }
    void TearDown() override
    {
        tree.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Every call of the tree on names and on a new name beneath them,
    // whatever each gives, for the tests that look at what stays open.
    void CallEverything(const Names& names)
    {
        SCOPED_TRACE(::testing::PrintToString(names));
        (void)tree->IsDirectory(names);
        (void)tree->List(names);
        (void)tree->Access(names, AccessCheck::kRead);
        (void)tree->OpenFile(names, {true, false}, FileCreation::kOpenExisting);
        Names child = names;
        child.push_back("made");
        (void)tree->MakeDirectory(child);
        (void)tree->OpenFile(child, {true, true}, FileCreation::kCreateAlways);
    }

    fs::path base;
    fs::path root;
    std::optional<SandboxTree> tree;
};

inline std::string PolicyName(const ::testing::TestParamInfo<LinkPolicy>& info)
{
    return info.param == LinkPolicy::kFollowWithinRoot ? std::string("WithinRoot") : std::string("None");
}

}  // namespace vemo::platform::testing

#endif
