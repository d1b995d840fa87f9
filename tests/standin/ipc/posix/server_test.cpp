// The socket transport's own side of servers: socket files in the socket
// directory, files left behind or not its own, the directory's checks, and
// peers of another user.
#include "ipc_test_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace vemo::ipc::test {
namespace {

namespace fs = std::filesystem;

// True when every folder above path lets other users pass through it.
bool OthersCanReach(const fs::path& path)
{
    // Starts at the parent, so the mode of path itself does not count: for /tmp/x it checks /tmp
    // and then the root. Callers open the last folder themselves with chmod.
    for (fs::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        // The parent of the root is the root again, so without this the loop would not end.
        if (at == at.root_path()) {
            break;
        }
    }
    return true;
}

// Moving the folder changes dir_ itself, so PathOf and the fixture's TearDown follow to the new
// place.
class PosixIpcServer : public IpcTest {
protected:
    // The tests with a peer of another user need a socket folder that user
    // can reach. TMPDIR may be a private folder (mktemp -d makes them 0700),
    // so the folder moves under /tmp then; false when no such place exists.
    bool UseFolderOthersCanReach()
    {
        if (OthersCanReach(dir_)) {
            return true;
        }
        // A writable array, because mkdtemp replaces the X's in place; afterwards name holds the
        // real path.
        char name[] = "/tmp/ipc-test-XXXXXX";
        // Only the folders above count, so the check works on the unfilled template and runs
        // before anything is created.
        if (!OthersCanReach(name) || ::mkdtemp(name) == nullptr) {
            return false;
        }
        // TearDown removes only the folder that dir_ names at the end, so the first one has to go
        // here.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        dir_ = name;
        SetEnvironment("VEMO_IPC_DIR", dir_.c_str());
        return true;
    }
};

// Serves as a group id too, in chown and setgid.
constexpr uid_t kNobody = 65534;

// The struct starts zeroed and at most size - 1 bytes are copied, so sun_path stays terminated; a
// longer path is cut.
sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// A raw socket bound to path, optionally listening: a server of some other
// program, or the remains of one.
int BindRaw(const std::string& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = AddressOf(path);
    // Binding creates the socket file, and closing the descriptor later does not remove it. That
    // is how the stale file in a test below comes about.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        // ASSERT macros need a void function, so the failure is only recorded and the caller gets
        // the descriptor even if it is -1.
        ADD_FAILURE() << "raw socket at " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Taken before and after a call, equal values show that the entry was not replaced. lstat gives a
// symlink's own inode, not its target's; a missing entry gives 0.
ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::set<std::string> Entries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(PosixIpcServer, StartMakesSocketFileAndStopRemovesIt)
{
    const std::uint32_t server = IPC_ServerStart("svc");
    ASSERT_NE(server, 0u);
    // symlink_status looks at the entry itself, so a link to a socket would not pass.
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(PathOf("svc"))));
    EXPECT_EQ(IPC_ServerStop(server), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(PathOf("svc"))));
    EXPECT_EQ(IPC_ServerStop(server), 0u);
    // The name is free again.
    const std::uint32_t again = IPC_ServerStart("svc");
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, server);
}

TEST_F(PosixIpcServer, NameServedElsewhereIsRefused)
{
    // Made without the transport, so it has no handle for this server and can learn of it only
    // through the socket directory.
    const int other = BindRaw(PathOf("elsewhere"), true);
    const ino_t inode = InodeOf(PathOf("elsewhere"));
    EXPECT_EQ(IPC_ServerStart("elsewhere"), 0u);
    EXPECT_EQ(InodeOf(PathOf("elsewhere")), inode);
    ::close(other);
}

TEST_F(PosixIpcServer, StaleSocketFileIsReplaced)
{
    ::close(BindRaw(PathOf("stale"), false));
    ASSERT_TRUE(fs::is_socket(fs::symlink_status(PathOf("stale"))));
    // Connect starts a server on the stale name, and the byte sent below shows that the client
    // reached that new server.
    const Link link = Connect("stale");
    std::uint8_t byte = 1;
    EXPECT_EQ(IPC_Send(link.client, &byte, 1, 1000), 1);
    EXPECT_EQ(IPC_Recv(link.accepted, &byte, 1, 1000), 1);
}

TEST_F(PosixIpcServer, FileThatIsNoSocketIsNeverRemoved)
{
    std::ofstream(PathOf("plain")) << "keep";
    fs::create_directory(PathOf("folder"));
    // The link leads to a plain file: neither the link nor its target may be taken for a leftover
    // socket.
    fs::create_symlink(PathOf("plain"), PathOf("link"));
    for (const char* name : {"plain", "folder", "link"}) {
        SCOPED_TRACE(name);
        const ino_t inode = InodeOf(PathOf(name));
        EXPECT_EQ(IPC_ServerStart(name), 0u);
        EXPECT_EQ(InodeOf(PathOf(name)), inode);
    }
    // An unchanged inode does not rule out a truncated file, so the content is checked as well.
    std::ifstream in(PathOf("plain"));
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(PosixIpcServer, StopLeavesFileThatIsNoLongerItsOwn)
{
    const std::uint32_t first = IPC_ServerStart("moved");
    ASSERT_NE(first, 0u);
    // Takes the file away behind the running server's back, so that the next bind can put a
    // foreign socket at the same path.
    ASSERT_EQ(::unlink(PathOf("moved").c_str()), 0);
    const int other = BindRaw(PathOf("moved"), true);
    const ino_t inode = InodeOf(PathOf("moved"));
    // The stop still reports 1, since the server itself existed; only the removal of the file must
    // be left out.
    EXPECT_EQ(IPC_ServerStop(first), 1u);
    EXPECT_EQ(InodeOf(PathOf("moved")), inode);
    ::close(other);
}

// A name is one entry of the socket directory and nothing else.
TEST_F(PosixIpcServer, RefusedNames)
{
    // With this folder in place, "a/b" cannot fail merely because its parent is missing.
    fs::create_directory(PathOf("a"));
    fs::permissions(PathOf("a"), fs::perms::owner_all);
    // The 2 stands for the slash and the terminating zero. With a 108-byte sun_path and a
    // 40-character directory this gives 66, as 40 + 1 + 66 + 1 = 108.
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - dir_.size() - 2;
    const std::string tooLong(longest + 1, 'n');
    const std::string parent = fs::path(dir_).parent_path().string();
    // The parent folder may be shared, so the process id keeps this name apart from that of
    // another run.
    const std::string escape = "escape-" + std::to_string(::getpid());
    const std::string upward = "../" + escape;
    const char* refused[] = {nullptr, "", ".", "..", "a/b", "/tmp/abs", upward.c_str(), tooLong.c_str()};
    const auto before = Entries(dir_);
    for (const char* name : refused) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(IPC_ServerStart(name), 0u);
        const auto start = Clock::now();
        EXPECT_EQ(IPC_Connect(name, 2000), 0u);
        // A refused name must return at once; for a valid name without a server, IPC_Connect would
        // go on trying for the 2000 ms.
        EXPECT_LT(MsSince(start), 100);
    }
    EXPECT_EQ(Entries(dir_), before);
    EXPECT_TRUE(fs::is_empty(PathOf("a")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(parent + "/" + escape)));

    const std::string fits(longest, 'n');
    // The longest name that still fits, and names that contain dots without being "." or "..",
    // must work. Their servers stay up until TearDown.
    for (const std::string& name : {fits, std::string(".x"), std::string("..x"), std::string("a.b")}) {
        SCOPED_TRACE(name);
        const std::uint32_t server = IPC_ServerStart(name.c_str());
        EXPECT_NE(server, 0u);
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(PathOf(name))));
        EXPECT_NE(IPC_Connect(name.c_str(), 100), 0u);
    }
}

// The directory must be private to this user and really be a directory.
TEST_F(PosixIpcServer, RefusedDirectories)
{
    struct Case {
        const char* what;
        std::string dir;
    };
    std::vector<Case> cases;
    // Each mode grants something to the group or to others, down to the lone execute bit of 0701
    // and 0710. to_string prints decimal, so the folder for 0755 is called mode493.
    for (const mode_t mode : {0755, 0750, 0705, 0770, 0701, 0710}) {
        const std::string dir = dir_ + "/mode" + std::to_string(mode);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // A separate chmod, because the umask can take bits away from the mode given to mkdir.
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        cases.push_back({"open to others", dir});
    }
    const std::string good = dir_ + "/good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    // The target would be accepted under its own path, so only the link can be the reason for
    // refusal.
    fs::create_symlink(good, dir_ + "/link");
    cases.push_back({"symlink", dir_ + "/link"});
    // With a trailing slash even lstat follows the link and reports the directory behind it, so
    // this form needs its own case.
    cases.push_back({"symlink with a slash", dir_ + "/link/"});
    std::ofstream(dir_ + "/file") << "x";
    // Private to its owner, so the mode is not what gets it refused.
    ASSERT_EQ(::chmod((dir_ + "/file").c_str(), 0600), 0);
    cases.push_back({"not a directory", dir_ + "/file"});
    // Only root can give a folder to another user.
    if (::geteuid() == 0) {
        const std::string foreign = dir_ + "/foreign";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
        cases.push_back({"owned by another user", foreign});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.dir);
        ::setenv("VEMO_IPC_DIR", c.dir.c_str(), 1);
        EXPECT_EQ(IPC_ServerStart("svc"), 0u);
        EXPECT_EQ(IPC_Connect("svc", 100), 0u);
    }
    // Nothing was created through the two links either.
    EXPECT_TRUE(fs::is_empty(good));
    ::setenv("VEMO_IPC_DIR", good.c_str(), 1);
    // The same folder under its real path is accepted, which shows that the refusals were not due
    // to the folder.
    EXPECT_NE(IPC_ServerStart("svc"), 0u);
}

TEST_F(PosixIpcServer, MissingDirectoryIsCreatedPrivate)
{
    const std::string fresh = dir_ + "/fresh";
    ::setenv("VEMO_IPC_DIR", fresh.c_str(), 1);
    // The start has to create the folder that VEMO_IPC_DIR names.
    ASSERT_NE(IPC_ServerStart("svc"), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::unsetenv("VEMO_IPC_DIR");
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    // Without VEMO_IPC_DIR the socket goes to vemo-ipc below XDG_RUNTIME_DIR. The name svc is
    // still free there, although the first server runs on.
    ASSERT_NE(IPC_ServerStart("svc"), 0u);
    ASSERT_EQ(::lstat((dir_ + "/vemo-ipc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(dir_ + "/vemo-ipc/svc")));
}

// Runs body in a child process that has become user nobody; returns its pid.
template <typename Body>
pid_t RunAsNobody(Body body)
{
    const pid_t pid = ::fork();
    // The child leaves only through _exit, so it never returns into the test and does not run the
    // exit handlers it shares with the parent.
    if (pid == 0) {
        // The group has to change first: once the user id is no longer root's, setgid would be
        // denied.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    return pid;
}

// Gives -1 for a child that was killed or could not be waited for, which no real exit status
// equals. The children use 90 for a failed change of user and 91 to 93 for their own steps.
int ExitCode(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The foreign client connects first and this user's client later. A single wait must drop the
// first, keep waiting and return the second.
TEST_F(PosixIpcServer, ServerDropsClientOfAnotherUserAndWaitsOn)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a peer as another user";
    }
    // Has to come before the server starts, because it may move the socket folder.
    if (!UseFolderOthersCanReach()) {
        GTEST_SKIP() << "no folder that another user can reach: neither " << fs::path(dir_).parent_path()
                     << " nor /tmp lets others pass";
    }
    const std::uint32_t server = IPC_ServerStart("guarded");
    ASSERT_NE(server, 0u);
    // Opened up only so the other user can reach the socket at all.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    // Connecting to a Unix socket needs write permission on its file.
    ASSERT_EQ(::chmod(PathOf("guarded").c_str(), 0777), 0);
    // The child writes a byte once it has connected, so its connection is queued before the parent
    // starts to wait.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = PathOf("guarded");
    const pid_t child = RunAsNobody([&] {
        ::close(ready[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = AddressOf(path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            return 91;
        }
        if (::write(ready[1], "c", 1) != 1) {
            return 92;
        }
        // Limits the read to five seconds; if the server never drops the connection, the child
        // ends with 93 instead of hanging.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char byte;
        const ssize_t got = ::read(fd, &byte, 1);
        // Closed by the server: end of stream or a reset.
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 93;
    });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char signal;
    // The parent has closed its own write end, so a child that exits early makes this read return
    // 0 rather than block.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    // The transport refuses a directory open to others, so the mode must be back before
    // IPC_Connect runs. The child is already connected and no longer needs the path.
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);

    std::uint32_t client = 0;
    std::thread own([&] {
        // For this long the foreign client is the only one queued, so the wait meets it first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client = IPC_Connect("guarded", 1000);
    });
    const std::uint32_t accepted = IPC_ServerWaitForConnection(server, 3000);
    own.join();
    ASSERT_NE(client, 0u);
    ASSERT_NE(accepted, 0u);
    // The connection handed out is this user's, not the other one's.
    std::uint8_t byte = 42;
    EXPECT_EQ(IPC_Send(client, &byte, 1, 1000), 1);
    byte = 0;
    EXPECT_EQ(IPC_Recv(accepted, &byte, 1, 1000), 1);
    EXPECT_EQ(byte, 42);
    // Also reaps the child; 0 means that it saw its connection closed.
    EXPECT_EQ(ExitCode(child), 0);
}

// The reverse case: the other user runs the listening socket, and this user's client must not
// accept it.
TEST_F(PosixIpcServer, ClientRefusesServerOfAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a peer as another user";
    }
    if (!UseFolderOthersCanReach()) {
        GTEST_SKIP() << "no folder that another user can reach: neither " << fs::path(dir_).parent_path()
                     << " nor /tmp lets others pass";
    }
    // The child needs write access to the folder to create its socket file there.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = PathOf("impostor");
    const pid_t child = RunAsNobody([&] {
        ::close(ready[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = AddressOf(path);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
            return 91;
        }
        // Sent only after listen succeeded, so the refusal below cannot come from a missing
        // listener.
        if (::write(ready[1], "l", 1) != 1) {
            return 92;
        }
        // Stays until the parent has tried; the parent ends it.
        ::sleep(30);
        return 0;
    });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char signal;
    // Kept in a variable instead of asserted, because an early return would leave the child
    // running. It is checked once the child has been killed and reaped.
    const bool listening = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
    if (listening) {
        EXPECT_EQ(IPC_Connect("impostor", 300), 0u);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(listening);
}

}  // namespace
}  // namespace vemo::ipc::test
