#include "tests/end_to_end/component_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vemo::service::test {

namespace {

// Writes the registry stand-in that tells the library where the transport
// library lives.
void WriteRegistryFile(const std::string& path)
{
    std::ofstream out(path);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n"
        << "\"Folder\"=\"" << VEMO_TEST_IPC_LIBRARY_DIR << "\"\r\n";
}

std::string MakeTempDirectory(const std::string& pattern)
{
    std::string path = pattern;
    // mkdtemp makes the directory with mode 0700.
    if (::mkdtemp(path.data()) == nullptr) return {};
    return path;
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void ComponentTest::SetUp()
{
    root_ = MakeTempDirectory("/tmp/vemo-service-test-XXXXXX");
    ASSERT_FALSE(root_.empty());
    const std::string ipcDir = MakeTempDirectory(root_ + "/ipc-XXXXXX");
    ASSERT_FALSE(ipcDir.empty());
    const std::string registry = root_ + "/registry.reg";
    WriteRegistryFile(registry);
    ::setenv("VEMO_IPC_DIR", ipcDir.c_str(), 1);
    ::setenv("VEMO_REGISTRY_FILE", registry.c_str(), 1);

    InstallCallbacks();
    ASSERT_TRUE(service_.Start());
    link_.setTimeout(static_cast<std::uint32_t>(kWait.count()));
}

void ComponentTest::TearDown()
{
    // Hooks may refer to a test's locals, which are gone by now.
    RemoveCallbacks();
    DoneComponent();
    link_.close();
    service_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void ComponentTest::InitComponent(VemoAllocProc allocProc, VemoFreeProc freeProc, std::uint32_t componentId)
{
    const std::uint32_t result = allocProc != nullptr
                                     ? VemoClientInitEx(componentId, kComponentServer, allocProc, freeProc)
                                     : VemoClientInit(componentId, kComponentServer);
    initialised_ = true;
    ASSERT_EQ(result, 1u);
}

std::uint32_t ComponentTest::DoneComponent()
{
    if (!initialised_) return 0;
    initialised_ = false;
    return VemoClientDone();
}

void ComponentTest::Attach(const std::string& taskName, const std::vector<ListedAlert>& alerts,
                           ReceivedMessage* statistics)
{
    if (!link_.connected()) {
        ASSERT_TRUE(link_.connect(kComponentServer));
    }
    const std::size_t from = Mark();
    const std::size_t attachCallbacks = CallbackCount(1);
    ASSERT_EQ(link_.attach(taskName, alerts), 0u);
    const auto found = service_.Messages().WaitFor(WithCode(kStatisticsMessage), kWait, from);
    ASSERT_TRUE(found) << "no statistics message after the attach";
    ASSERT_TRUE(WaitForCallbacks(1, attachCallbacks + 1, kWait));
    ASSERT_EQ(VemoClientIsComponentWorksWithVemo(), 1u);
    if (statistics != nullptr) *statistics = *found;
}

void ComponentTest::NextMessage(std::uint32_t code, std::size_t from, ReceivedMessage& message)
{
    const auto found = service_.Messages().WaitFor(WithCode(code), kWait, from);
    ASSERT_TRUE(found) << "no message with code 0x" << std::hex << code;
    message = *found;
}

}  // namespace vemo::service::test
