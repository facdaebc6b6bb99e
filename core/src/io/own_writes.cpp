/*
 * Remembers the length, hash and time of the latest write to each path, so that a later
 * notification can be compared with it. Both recording and matching put the path through
 * normalize(), and the map is reached only through its lock. Once that lock is poisoned, nothing
 * is recorded and nothing matches.
 */
#include "io/own_writes.h"

#include "io/watcher.h"
#include "util/fnv.h"

#include <iterator>

namespace quillet::io::watcher {

OwnWrites& OwnWrites::global() {
    // Never destroyed: the watcher's detached thread may still read it while
    // the process exits.
    static auto* registry = new OwnWrites;
    return *registry;
}

void OwnWrites::record(const std::filesystem::path& path, std::string_view bytes) {
    record_digest(path, bytes.size(), util::fnv1a64(bytes));
}

void OwnWrites::record_digest(const std::filesystem::path& path, std::uint64_t length,
                              std::uint64_t hash) {
    OwnWrite entry{length, hash, clock_.monotonic()};
    auto records = records_.lock();
    if (!records) {
        return;
    }
    (**records).insert_or_assign(normalize(path), entry);
}

bool OwnWrites::matches(const std::filesystem::path& path, std::uint64_t length,
                        std::uint64_t hash) {
    auto records = records_.lock();
    if (!records) {
        return false;
    }
    // Purged before the lookup, so an expired record cannot match even if nothing else has purged
    // it.
    purge_stale(**records);
    auto it = (**records).find(normalize(path));
    return it != (**records).end() && it->second.length == length && it->second.hash == hash;
}

void OwnWrites::clear() {
    if (auto records = records_.lock()) {
        (**records).clear();
    }
}

void OwnWrites::purge_stale() {
    if (auto records = records_.lock()) {
        purge_stale(**records);
    }
}

// Works on the map the caller has already locked, so matches() purges and searches under one lock.
void OwnWrites::purge_stale(Records& records) const {
    const auto now = clock_.monotonic();
    std::erase_if(records, [&](const Records::value_type& entry) {
        // The cast cuts off fractions: at 29.9 seconds the age is 29 and the record stays, at 30.0
        // it goes.
        auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.second.recorded_at);
        return age >= kOwnWriteWindow;
    });
}

} // namespace quillet::io::watcher
