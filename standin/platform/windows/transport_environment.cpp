#include "standin/platform/transport_environment.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

namespace vemo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Osmira\\SharedFiles";
constexpr const char* kValue = "Folder";

// The folder the client library reads, REG_EXPAND_SZ expanded as the
// library expands it; none when the value is missing or no text.
std::optional<std::string> RegistryFolder()
{
    DWORD size = 0;
    // RRF_RT_REG_SZ takes REG_EXPAND_SZ too and expands it; asking for
    // RRF_RT_REG_EXPAND_SZ as well, without RRF_NOEXPAND, is refused.
    const DWORD types = RRF_RT_REG_SZ;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kKey, kValue, types, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The value may grow between the two reads; one retry is enough here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string text(size, '\0');
        const LONG status = RegGetValueA(HKEY_LOCAL_MACHINE, kKey, kValue, types, nullptr, text.data(), &size);
        if (status == ERROR_SUCCESS) {
            text.resize(size > 0 ? size - 1 : 0);
            return text.substr(0, text.find('\0'));
        }
        if (status != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

// Appends piece by piece: GCC 12 warns falsely (-Wrestrict) about chained
// additions that start from a literal.
std::string Join(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (const std::string_view piece : pieces) out.append(piece);
    return out;
}

bool HoldsTransport(const std::string& folder)
{
    std::error_code error;
    return !folder.empty() && fs::is_regular_file(fs::path(folder) / "IPC.dll", error);
}

bool SameFolder(const std::string& a, const std::string& b)
{
    std::error_code error;
    return fs::equivalent(fs::path(a), fs::path(b), error);
}

std::string Mend(const std::string& transportFolder)
{
    if (transportFolder.empty()) return "";
    return Join({"; point it at the transport with: reg add HKLM\\", kKey, " /v ", kValue, " /t REG_SZ /d \"",
                 transportFolder, "\" /f"});
}

}  // namespace

struct TransportEnvironment::State {
    std::string warning;
    bool scoped = false;  // VEMO_IPC_DIR set here, for this run alone
};

TransportEnvironment::TransportEnvironment(const std::string& transportFolder) : state_(std::make_unique<State>())
{
    // The stand-in IPC.dll puts VEMO_IPC_DIR into its pipe names: a value of
    // this run's own keeps it apart from every other run, as on POSIX.
    if (GetEnvironmentVariableA("VEMO_IPC_DIR", nullptr, 0) == 0) {
        std::random_device random;
        const std::string scope =
            Join({"vemo-service-", std::to_string(GetCurrentProcessId()), "-", std::to_string(random())});
        state_->scoped = SetEnvironmentVariableA("VEMO_IPC_DIR", scope.c_str()) != 0;
    }
    const std::optional<std::string> folder = RegistryFolder();
    const std::string named = Join({"the registry value HKLM\\", kKey, "\\", kValue});
    if (!folder) {
        state_->warning = Join({named,
                                " is not set, so the component looks for IPC.dll only beside itself and in "
                                "the system folder",
                                Mend(transportFolder)});
    } else if (!HoldsTransport(*folder)) {
        state_->warning = Join({named, " is \"", *folder, "\", which holds no IPC.dll", Mend(transportFolder)});
    } else if (!transportFolder.empty() && HoldsTransport(transportFolder) && !SameFolder(*folder, transportFolder)) {
        state_->warning = Join({"the component loads IPC.dll from \"", *folder, "\", named by ", named, ", not from \"",
                                transportFolder, "\""});
    }
}

TransportEnvironment::~TransportEnvironment()
{
    if (state_->scoped) SetEnvironmentVariableA("VEMO_IPC_DIR", nullptr);
}

const std::string& TransportEnvironment::Warning() const { return state_->warning; }

}  // namespace vemo::platform
