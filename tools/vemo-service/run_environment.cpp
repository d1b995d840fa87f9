/*
 * Sets up a run's private surroundings: a randomly named folder under the system's temporary
 * directory, holding an IPC folder and a registry file, with an environment variable pointing at
 * each. A variable the user has already set is kept, and the folder is made only when at least one
 * is missing.
 */
#include "tools/vemo-service/run_environment.h"

#include "platform/tools/child_process.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace vemo::tools {

namespace fs = std::filesystem;

namespace {

// Strings in a registry file need a backslash before each backslash and quote: C:\lib is written
// as C:\\lib.
std::string Escaped(const std::string& value)
{
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string RandomSuffix()
{
    std::random_device random;
    char text[24];
    std::snprintf(text, sizeof text, "%08x%04x", random(), random() & 0xFFFF);
    return text;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
{
    path_ = fs::temp_directory_path() / (prefix + RandomSuffix());
    fs::create_directories(path_);
    // Replaces what the umask left, so only the owner can list or enter the folder.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

RunEnvironment::RunEnvironment(const std::string& transportFolder)
{
    const bool haveDir = !platform::GetEnvironment("VEMO_IPC_DIR").empty();
    const bool haveRegistry = !platform::GetEnvironment("VEMO_REGISTRY_FILE").empty();
    if (haveDir && haveRegistry) return;
    folder = std::make_unique<TemporaryFolder>("vemo-service-");
    if (!haveDir) {
        const fs::path ipc = folder->path() / "ipc";
        fs::create_directory(ipc);
        fs::permissions(ipc, fs::perms::owner_all, fs::perm_options::replace);
        platform::SetEnvironment("VEMO_IPC_DIR", ipc.string());
    }
    if (!haveRegistry) {
        const fs::path registry = folder->path() / "registry.reg";
        std::ofstream out(registry);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n"
            << "\"Folder\"=\"" << Escaped(transportFolder) << "\"\r\n";
        platform::SetEnvironment("VEMO_REGISTRY_FILE", registry.string());
    }
}

}  // namespace vemo::tools
