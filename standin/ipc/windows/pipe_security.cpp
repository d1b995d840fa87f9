#include "pipe_security.h"

#include "unique_handle.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace vemo::ipc {

namespace {

enum class Verdict { kTrusted, kRefused, kUnknown };

std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    // Operator new's alignment suits the structures read from it.
    std::vector<BYTE> info(size);
    if (!::GetTokenInformation(token, kind, info.data(), size, &size)) {
        return {};
    }
    return info;
}

// This process's user, read once: it does not change while the process
// runs.
const std::vector<BYTE>& OwnSid()
{
    static const std::vector<BYTE> sid = [] {
        std::vector<BYTE> copy;
        HANDLE raw = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
            return copy;
        }
        const UniqueHandle token(raw);
        const auto info = TokenInformation(token.Get(), TokenUser);
        if (info.empty()) {
            return copy;
        }
        PSID user = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
        const DWORD length = ::GetLengthSid(user);
        copy.resize(length);
        if (!::CopySid(length, copy.data(), user)) {
            copy.clear();
        }
        return copy;
    }();
    return sid;
}

bool IsOwnSid(PSID sid)
{
    const auto& own = OwnSid();
    return !own.empty() && ::EqualSid(sid, const_cast<BYTE*>(own.data()));
}

bool IsTrustedSid(PSID sid) { return IsOwnSid(sid) || ::IsWellKnownSid(sid, WinLocalSystemSid); }

bool IsTrustedToken(HANDLE token)
{
    const auto user = TokenInformation(token, TokenUser);
    if (user.empty()) {
        return false;
    }
    if (IsTrustedSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
        return true;
    }
    // An administrator only while the right is in force, not for a filtered
    // token that keeps the group for denying alone.
    const auto groups = TokenInformation(token, TokenGroups);
    if (groups.empty()) {
        return false;
    }
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = list->Groups[i];
        if ((group.Attributes & SE_GROUP_ENABLED) != 0 && ::IsWellKnownSid(group.Sid, WinBuiltinAdministratorsSid)) {
            return true;
        }
    }
    return false;
}

Verdict JudgeProcess(ULONG pid)
{
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.Valid()) {
        return Verdict::kUnknown;
    }
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &raw)) {
        return Verdict::kUnknown;
    }
    const UniqueHandle token(raw);
    return IsTrustedToken(token.Get()) ? Verdict::kTrusted : Verdict::kRefused;
}

// The client's own token, seen by impersonating it for a moment. The
// thread's earlier token, if it had one, is put back.
Verdict JudgeByImpersonation(HANDLE pipe)
{
    HANDLE previousRaw = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &previousRaw) &&
        ::GetLastError() != ERROR_NO_TOKEN) {
        return Verdict::kUnknown;
    }
    const UniqueHandle previous(previousRaw);
    if (!::ImpersonateNamedPipeClient(pipe)) {
        return Verdict::kUnknown;
    }
    HANDLE clientRaw = nullptr;
    const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &clientRaw);
    const UniqueHandle client(opened ? clientRaw : nullptr);
    if (!::SetThreadToken(nullptr, previous.Get())) {
        ::RevertToSelf();
    }
    if (!client.Valid()) {
        return Verdict::kUnknown;
    }
    return IsTrustedToken(client.Get()) ? Verdict::kTrusted : Verdict::kRefused;
}

// Who made the pipe object: a user cannot make another user its owner.
bool HasTrustedOwner(HANDLE pipe)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool trusted =
        owner != nullptr && (IsTrustedSid(owner) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    ::LocalFree(descriptor);
    return trusted;
}

}  // namespace

std::optional<std::string> CurrentUserSid()
{
    const auto& own = OwnSid();
    if (own.empty()) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(const_cast<BYTE*>(own.data()), &text)) {
        return std::nullopt;
    }
    std::string sid(text);
    ::LocalFree(text);
    return sid;
}

PipeSecurity::PipeSecurity()
{
    const auto sid = CurrentUserSid();
    if (!sid) {
        return;
    }
    // A protected access list of three entries and nothing inherited.
    const std::string sddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + *sid + ")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
        descriptor_ = nullptr;
        return;
    }
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

PipeSecurity::~PipeSecurity()
{
    if (descriptor_ != nullptr) {
        ::LocalFree(descriptor_);
    }
}

bool IsTrustedClient(HANDLE pipe)
{
    const Verdict seen = JudgeByImpersonation(pipe);
    if (seen != Verdict::kUnknown) {
        return seen == Verdict::kTrusted;
    }
    ULONG pid = 0;
    return ::GetNamedPipeClientProcessId(pipe, &pid) && JudgeProcess(pid) == Verdict::kTrusted;
}

bool IsTrustedServer(HANDLE pipe)
{
    ULONG pid = 0;
    if (::GetNamedPipeServerProcessId(pipe, &pid)) {
        const Verdict verdict = JudgeProcess(pid);
        if (verdict != Verdict::kUnknown) {
            return verdict == Verdict::kTrusted;
        }
    }
    // A server this user may not look into, such as a service running as
    // SYSTEM: the pipe's owner tells instead.
    return HasTrustedOwner(pipe);
}

}  // namespace vemo::ipc
