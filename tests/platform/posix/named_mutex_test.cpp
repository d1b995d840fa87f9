#include "platform/platform.h"

#include "open_descriptors.h"
#include "tests/platform/backend_probe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vemo::platform::CloseNamedMutex;
using vemo::platform::CreateNamedMutex;
using vemo::platform::MutexHandle;

using vemo::testing::UniqueName;

// True when some socket holds name in the abstract namespace: binding it
// ourselves fails with EADDRINUSE.
bool AbstractNameHeld(const std::string& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has 108 bytes on Linux and the leading NUL takes one: 107 bytes pass, 108 are
    // refused.
    if (name.size() + 1 > sizeof address.sun_path) {
        ADD_FAILURE() << "probe name too long";
        return false;
    }
    // Byte 0 stays zero from the initialisation, which is what makes the address abstract.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Every byte within the length counts as part of an abstract name, so passing sizeof address
    // would probe a different name, padded with zeros.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // A bind that fails for another reason counts as not held. If it succeeds, the probe itself
    // holds the name until the close below.
    const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return held;
}

// The abstract names bound anywhere in this network namespace that start
// with prefix.
std::vector<std::string> AbstractNamesStartingWith(const std::string& prefix)
{
    std::vector<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    while (std::getline(table, line)) {
        // The kernel prints the leading NUL of an abstract name as @, so the name starts two
        // characters after the match. That offset is never past the end of the line, so compare
        // and substr do not throw.
        const std::size_t at = line.find(" @");
        if (at != std::string::npos && line.compare(at + 2, prefix.size(), prefix) == 0) {
            names.push_back(line.substr(at + 2));
        }
    }
    return names;
}

// Only the first handle binds the name, so the name goes with it, and a
// later create holds it again.
TEST(PosixNamedMutex, NameGoesWithTheFirstHandleAndComesBack)
{
    const std::string name = UniqueName("held");
    const MutexHandle first = CreateNamedMutex(name.c_str());
    ASSERT_NE(first, 0u);
    const MutexHandle second = CreateNamedMutex(name.c_str());
    EXPECT_NE(second, 0u);

    CloseNamedMutex(first);
    EXPECT_FALSE(AbstractNameHeld(name));
    CloseNamedMutex(second);

    const MutexHandle again = CreateNamedMutex(name.c_str());
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(AbstractNameHeld(name));
    CloseNamedMutex(again);
    EXPECT_FALSE(AbstractNameHeld(name));
}

TEST(PosixNamedMutex, NameOfAPathCreatesNoFile)
{
    char pattern[] = "/tmp/vemo-mutex-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string inside = dir + "/sub";
    ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(inside.c_str()), 0);

    const std::string names[] = {"../escape", inside + "/absolute", "a/b", "..", "."};
    for (const std::string& name : names) {
        const MutexHandle mutex = CreateNamedMutex(name.c_str());
        EXPECT_NE(mutex, 0u) << name;
        EXPECT_TRUE(AbstractNameHeld(name)) << name;
        CloseNamedMutex(mutex);
    }
    ASSERT_EQ(::chdir(previous), 0);

    for (const std::string& folder : {dir, inside}) {
        DIR* listing = ::opendir(folder.c_str());
        ASSERT_NE(listing, nullptr);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string file = entry->d_name;
            if (file != "." && file != ".." && !(folder == dir && file == "sub")) {
                ADD_FAILURE() << "file made: " << folder << "/" << file;
            }
        }
        ::closedir(listing);
    }
    ::rmdir(inside.c_str());
    ::rmdir(dir.c_str());
}

TEST(PosixNamedMutex, LongestNameThatFitsIsKeptWhole)
{
    // 107 bytes follow the leading NUL of an abstract address.
    const std::string stem = UniqueName("fits-");
    const std::string name = stem + std::string(107 - stem.size(), 'f');
    const MutexHandle mutex = CreateNamedMutex(name.c_str());
    ASSERT_NE(mutex, 0u);
    EXPECT_TRUE(AbstractNameHeld(name));
    CloseNamedMutex(mutex);
}

TEST(PosixNamedMutex, LongNamesWithOneStartStayDistinct)
{
    const std::string stem = UniqueName("long-");
    const std::string shared = stem + std::string(300, 'x');
    const std::string justTooLong = stem + std::string(108 - stem.size(), 'x');
    const std::string names[] = {shared + "a", shared + "b", justTooLong};

    MutexHandle mutexes[3] = {};
    for (int i = 0; i < 3; ++i) {
        mutexes[i] = CreateNamedMutex(names[i].c_str());
        ASSERT_NE(mutexes[i], 0u);
    }
    const std::vector<std::string> bound = AbstractNamesStartingWith(stem);
    ASSERT_EQ(bound.size(), 3u) << "each long name must hold a name of its own";
    for (const std::string& name : bound) {
        EXPECT_EQ(name.size(), 107u) << name;
    }
    EXPECT_NE(bound[0], bound[1]);
    EXPECT_NE(bound[1], bound[2]);
    EXPECT_NE(bound[0], bound[2]);
    for (MutexHandle mutex : mutexes) {
        CloseNamedMutex(mutex);
    }
    EXPECT_TRUE(AbstractNamesStartingWith(stem).empty());
}

TEST(PosixNamedMutex, DescriptorIsCloseOnExecAndClosedWithTheHandle)
{
    const auto before = OpenDescriptors();
    const MutexHandle mutex = CreateNamedMutex(UniqueName("fd").c_str());
    ASSERT_NE(mutex, 0u);
    const auto during = OpenDescriptors();
    int added = 0;
    for (int fd : during) {
        if (before.count(fd) == 0) {
            ++added;
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        }
    }
    EXPECT_EQ(added, 1);
    CloseNamedMutex(mutex);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
