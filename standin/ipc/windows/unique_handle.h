// Ownership of one kernel handle, so that no path out of a function leaks it.
#ifndef VEMO_IPC_UNIQUE_HANDLE_H
#define VEMO_IPC_UNIQUE_HANDLE_H

#include <windows.h>

#include <utility>

namespace vemo::ipc {

class UniqueHandle {
public:
    UniqueHandle() = default;
    /** Takes handle; INVALID_HANDLE_VALUE and null both mean none. */
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    /** The handle, or null when none is held. */
    HANDLE Get() const { return handle_; }

    /** True when a handle is held. */
    bool Valid() const { return handle_ != nullptr; }

    /** Closes the handle held, if any. */
    void Reset()
    {
        if (handle_ != nullptr) {
            ::CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_ = nullptr;
};

/** A manual-reset event, not signalled, not inherited; none on failure. */
inline UniqueHandle MakeEvent() { return UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr)); }

}  // namespace vemo::ipc

#endif
