// The handles a stand-in gives out for objects of a few kinds.
//
// Handles are 32-bit and come from one counter that moves on, so a handle
// just closed is not given out again soon and a handle of one kind is never
// found as another. 0, which add() returns when the table is full, and the
// values the table's users read as "none" are never given out. Entries are
// shared: an object taken out while another thread is still using it lives
// until that use ends.
#ifndef VEMO_STANDIN_HANDLE_TABLE_H
#define VEMO_STANDIN_HANDLE_TABLE_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vemo::standin {

template <typename... Kinds>
class HandleTable {
public:
    using Entry = std::variant<std::shared_ptr<Kinds>...>;

    // A table that never gives out noneValues (nor 0), holds at most limit
    // entries and whose first handle follows lastIssued.
    HandleTable(std::initializer_list<std::uint32_t> noneValues, std::uint64_t limit, std::uint32_t lastIssued = 0)
        : none_(noneValues), lastIssued_(lastIssued)
    {
        none_.push_back(0);
        std::sort(none_.begin(), none_.end());
        none_.erase(std::unique(none_.begin(), none_.end()), none_.end());
        // With every other value in use the search for a free one would not end.
        limit_ = std::min<std::uint64_t>(limit, (std::uint64_t{1} << 32) - none_.size());
    }

    // Registers object; its handle, or 0 when the table is full.
    template <typename T>
    std::uint32_t add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (entries_.size() >= limit_) return 0;
        std::uint32_t handle = lastIssued_;
        do {
            ++handle;
        } while (std::binary_search(none_.begin(), none_.end(), handle) || entries_.contains(handle));
        entries_.emplace(handle, Entry(std::move(object)));
        lastIssued_ = handle;
        return handle;
    }

    // The object of kind T under handle, or null.
    template <typename T>
    std::shared_ptr<T> find(std::uint32_t handle) const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = entries_.find(handle);
        if (found == entries_.end()) return nullptr;
        const auto* held = std::get_if<std::shared_ptr<T>>(&found->second);
        return held != nullptr ? *held : nullptr;
    }

    // Removes the object of kind T under handle and returns it, or null; the
    // caller lets it go outside the table's lock.
    template <typename T>
    std::shared_ptr<T> take(std::uint32_t handle)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = entries_.find(handle);
        if (found == entries_.end()) return nullptr;
        auto* held = std::get_if<std::shared_ptr<T>>(&found->second);
        if (held == nullptr) return nullptr;
        std::shared_ptr<T> taken = std::move(*held);
        entries_.erase(found);
        return taken;
    }

    // Empties the table and returns what it held.
    std::vector<Entry> takeAll()
    {
        std::unordered_map<std::uint32_t, Entry> all;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            all.swap(entries_);
        }
        std::vector<Entry> taken;
        taken.reserve(all.size());
        for (auto& [handle, entry] : all) taken.push_back(std::move(entry));
        return taken;
    }

private:
    std::vector<std::uint32_t> none_;
    std::uint64_t limit_ = 0;
    mutable std::mutex mutex_;
    std::uint32_t lastIssued_;
    std::unordered_map<std::uint32_t, Entry> entries_;
};

}  // namespace vemo::standin

#endif
