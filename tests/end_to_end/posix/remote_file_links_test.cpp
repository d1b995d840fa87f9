// Symbolic links out of the served folder, met end to end: refused like any
// other escape, and the service goes on serving.
#include "tests/end_to_end/remote_files_fixture.h"

namespace vemo::service::test {
namespace {

class PosixRemoteFiles : public RemoteFiles {};

TEST_F(PosixRemoteFiles, LinksOutAreRefusedAndServingGoesOn)
{
    fs::create_symlink(base_ / "outside", root() / "link");
    fs::create_symlink(base_ / "outside" / "secret", root() / "secretlink");
    for (const char* path : {"link/secret", "secretlink"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kRead, 0, kOpenExisting, 0x80), kFailed);
        EXPECT_EQ(VemoClientIOCreateFile(0, path, kWrite, 0, kCreateAlways, 0x80), kFailed);
        EXPECT_EQ(VemoClientIOCreateDirectory(0, (std::string(path) + "/sub").c_str()), 0u);
        VemoFindData entry{};
        EXPECT_EQ(VemoClientIOFindFirstFile(0, (std::string(path) + "/*").c_str(), &entry), 0u);
    }
    EXPECT_EQ(VemoClientIOFindFirstFile(0, "link/*", nullptr), 0u);

    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(base_ / "outside")) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"secret"});
    ASSERT_NO_FATAL_FAILURE(RoundTrip("still-serving.txt", Pattern(100, 2), 64));
}

}  // namespace
}  // namespace vemo::service::test
