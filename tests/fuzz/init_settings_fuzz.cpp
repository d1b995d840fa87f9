// Starting the library under any machine setting and any server name: the
// settings file that names the transport's folder is the fuzzer's bytes, or
// one that names the stand-in transport's real folder. Init gives 1 only
// with a usable name, done always gives 1 and releases everything (no
// descriptor kept), and the task name stays inside its 256 bytes.
#include "runtime/client_state.h"
#include "runtime/lifecycle.h"
#include "platform/platform.h"
#include "tests/support/test_environment.h"
#include "vemo_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using vemo::g_client;

void Check(bool condition, int line)
{
    if (condition) return;
    std::fprintf(stderr, "init_settings: check at line %d failed\n", line);
    std::abort();
}
#define CHECK(condition) Check((condition), __LINE__)

std::uint32_t VEMO_CALL Quiet(std::uint32_t, const void*) { return 0; }
void* VEMO_CALL Allocate(std::uint32_t size) { return std::malloc(size); }
void VEMO_CALL Release(void* block) { std::free(block); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static vemo::testing::TestEnvironment environment("");
    // The instrumented transport stays mapped between inits: the fuzzer
    // keeps its counters inside it.
    static const vemo::platform::ModuleHandle pinned = vemo::platform::LoadModule(
        (std::string(VEMO_IPC_LIBRARY_DIR) + "/" + vemo::platform::TransportLibraryName()).c_str());
    (void)pinned;
    if (size < 6) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t nameLength = std::min<std::size_t>(data[1], size - 6);
    const std::string name(reinterpret_cast<const char*>(data + 6), nameLength);
    std::uint32_t componentId = 0;
    std::memcpy(&componentId, data + 2, 4);
    const std::size_t settingsAt = 6 + nameLength;

    if ((flags & 0x40) != 0) {
        environment.setFolder(VEMO_IPC_LIBRARY_DIR);
    } else {
        std::ofstream out(environment.registryFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + settingsAt), static_cast<std::streamsize>(size - settingsAt));
    }

    const int descriptors = vemo::testing::OpenDescriptorCount();
    CHECK(VemoClientRegisterClientCallback(0, Quiet) == 0);
    CHECK(VemoClientRegisterClientCallback(1 + flags % 16, Quiet) == (1 + flags % 16 <= 11 ? 1u : 0u));
    // A name with a NUL inside is what a C caller would pass: cut there.
    const char* serverName = (flags & 0x80) != 0 ? nullptr : name.c_str();
    const std::uint32_t started = (flags & 1) != 0 ? VemoClientInitEx(componentId, serverName, Allocate, Release)
                                                   : VemoClientInit(componentId, serverName);
    CHECK(started <= 1);
    if (started == 1) {
        const std::size_t length = std::strlen(name.c_str());
        CHECK(serverName != nullptr && length > 0 && length < vemo::kServerNameSize);
    }
    CHECK(VemoClientIsComponentWorksWithVemo() == 0);
    char task[256 + 16];
    std::memset(task, 0x5A, sizeof task);
    VemoClientGetTaskName(task);
    CHECK(task[0] == '\0' && std::all_of(task + 256, task + sizeof task, [](char c) { return c == 0x5A; }));
    // Not attached: no report gets through, and nothing waits.
    CHECK(VemoClientSendStatus(3) == 0);
    CHECK(VemoClientDone() == 1);
    CHECK(!g_client.transportLoaded() && !g_client.initialised());
    CHECK(vemo::testing::OpenDescriptorCount() == descriptors);
    for (std::int32_t kind = 1; kind <= 11; ++kind) VemoClientRegisterClientCallback(kind, nullptr);
    return 0;
}
