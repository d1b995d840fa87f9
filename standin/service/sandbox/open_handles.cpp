/*
 * Issues numbers for shared files and searches and looks them up again under one mutex. The public
 * methods all go through add, find and close, which tell the two kinds apart by the type held in
 * the variant, so a search's number given to closeFile counts as unknown. Lookups hand out a
 * shared copy, so the lock covers the table and not the work done on the file.
 */
#include "standin/service/sandbox/open_handles.h"

namespace vemo::service::sandbox {

namespace {

bool IsNoneValue(std::uint32_t handle) { return handle == 0 || handle == 0xFFFFFFFF; }

}  // namespace

std::uint32_t OpenHandles::addFile(std::shared_ptr<OpenFile> file) { return add(std::move(file)); }

std::uint32_t OpenHandles::addSearch(std::shared_ptr<DirectoryListing> search) { return add(std::move(search)); }

std::shared_ptr<OpenFile> OpenHandles::findFile(std::uint32_t handle) const { return find<OpenFile>(handle); }

std::shared_ptr<DirectoryListing> OpenHandles::findSearch(std::uint32_t handle) const
{
    return find<DirectoryListing>(handle);
}

bool OpenHandles::closeFile(std::uint32_t handle) { return close<OpenFile>(handle); }

bool OpenHandles::closeSearch(std::uint32_t handle) { return close<DirectoryListing>(handle); }

std::uint32_t OpenHandles::add(Entry entry)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (entries_.size() >= limit_) return 0;
    // The table is far smaller than the number space, so a free number
    // turns up within limit_ + 3 steps.
    std::uint32_t handle = lastIssued_;
    // The counter wraps by itself: after 0xFFFFFFFE it passes over 0xFFFFFFFF and 0 and tries 1.
    // The lock is held throughout, so a number found free is still free when it is stored.
    do {
        ++handle;
    } while (IsNoneValue(handle) || entries_.count(handle) != 0);
    entries_.emplace(handle, std::move(entry));
    lastIssued_ = handle;
    return handle;
}

template <typename T>
std::shared_ptr<T> OpenHandles::find(std::uint32_t handle) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = entries_.find(handle);
    if (found == entries_.end()) return nullptr;
    // Null when the number belongs to the other kind.
    const auto* held = std::get_if<std::shared_ptr<T>>(&found->second);
    return held != nullptr ? *held : nullptr;
}

template <typename T>
bool OpenHandles::close(std::uint32_t handle)
{
    Entry taken;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = entries_.find(handle);
        if (found == entries_.end() || !std::holds_alternative<std::shared_ptr<T>>(found->second)) return false;
        // Moved out before the erase, which would otherwise drop the reference while the lock is
        // held.
        taken = std::move(found->second);
        entries_.erase(found);
    }
    // The file or directory is closed here, outside the lock, when no
    // request holds it any more.
    return true;
}

}  // namespace vemo::service::sandbox
