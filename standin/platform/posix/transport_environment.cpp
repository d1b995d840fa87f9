/*
 * Fills in whichever of two environment variables is still empty, pointing it into a new folder
 * under the system's temporary directory. The constructor does all the work, and the destructor
 * deletes the folder with its contents. The object must therefore outlive the children that use
 * those paths, and be built before they start, since a child gets its environment at launch.
 */
#include "standin/platform/transport_environment.h"

#include "standin/platform/child_process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace vemo::platform {

namespace fs = std::filesystem;

namespace {

// A registry value in the exported-registry format escapes '\' and '"'.
std::string Escaped(const std::string& value)
{
    std::string out;
    for (char c : value) {
        // The backslash goes in ahead of the character it escapes, so C:\a becomes C:\\a.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

fs::path FreshFolder()
{
    std::random_device random;
    char suffix[24];
    // Eight and four hex digits with the NUL take 13 of the 24 bytes.
    std::snprintf(suffix, sizeof suffix, "%08x%04x", random(), random() & 0xFFFF);
    const fs::path folder = fs::temp_directory_path() / (std::string("vemo-service-") + suffix);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

}  // namespace

struct TransportEnvironment::State {
    fs::path folder;  // made for this run; empty when the user set both
    std::string warning;
};

TransportEnvironment::TransportEnvironment(const std::string& transportFolder) : state_(std::make_unique<State>())
{
    const bool haveDir = !GetEnvironment("VEMO_IPC_DIR").empty();
    const bool haveRegistry = !GetEnvironment("VEMO_REGISTRY_FILE").empty();
    // The folder stays empty here, which tells the destructor to delete nothing.
    if (haveDir && haveRegistry) return;
    state_->folder = FreshFolder();
    if (!haveDir) {
        const fs::path ipc = state_->folder / "ipc";
        fs::create_directory(ipc);
        fs::permissions(ipc, fs::perms::owner_all, fs::perm_options::replace);
        SetEnvironment("VEMO_IPC_DIR", ipc.string());
    }
    if (!haveRegistry) {
        const fs::path registry = state_->folder / "registry.reg";
        std::ofstream out(registry);
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\Software\\Osmira\\SharedFiles]\r\n"
            << "\"Folder\"=\"" << Escaped(transportFolder) << "\"\r\n";
        SetEnvironment("VEMO_REGISTRY_FILE", registry.string());
    }
}

TransportEnvironment::~TransportEnvironment()
{
    if (state_->folder.empty()) return;
    // With an error_code remove_all reports a failed deletion without a filesystem_error, which
    // must not leave a destructor.
    std::error_code ignored;
    fs::remove_all(state_->folder, ignored);
}

const std::string& TransportEnvironment::Warning() const { return state_->warning; }

}  // namespace vemo::platform
