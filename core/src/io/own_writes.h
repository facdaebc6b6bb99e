// The registry of the core's own writes. Every file the core replaces with
// content is recorded here (length and FNV-1a 64 of the bytes), so that the
// file watcher can recognise the change notifications the core caused itself
// and drop them. Records expire after kOwnWriteWindow; one registry serves
// the whole process (OwnWrites::global()).
#pragma once

#include "util/clock.h"
#include "util/poison_mutex.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

namespace quillet::io::watcher {

inline constexpr std::chrono::seconds kOwnWriteWindow{30};

struct OwnWrite {
    std::uint64_t length;
    std::uint64_t hash; // FNV-1a 64 of the bytes
    util::Clock::MonotonicPoint recorded_at;
};

class OwnWrites {
public:
    explicit OwnWrites(const util::Clock& clock = util::system_clock()) : clock_(clock) {}
    OwnWrites(const OwnWrites&) = delete;
    OwnWrites& operator=(const OwnWrites&) = delete;

    // The process's registry, created on first use.
    static OwnWrites& global();

    // Remembers that `bytes` were written to `path`, replacing an earlier
    // record of the same file. Does nothing once the lock is poisoned.
    void record(const std::filesystem::path& path, std::string_view bytes);
    // The same for bytes known by their length and FNV-1a 64 hash, so that a
    // large file can be hashed piece by piece.
    void record_digest(const std::filesystem::path& path, std::uint64_t length, std::uint64_t hash);

    // Whether a write of `length` bytes hashing to `hash` was recorded for
    // `path` (in any form that normalises alike) within the window. A match
    // keeps the record: every notification about that write matches.
    bool matches(const std::filesystem::path& path, std::uint64_t length, std::uint64_t hash);

    void clear();

    // Drops the records whose age, in whole seconds, has reached the window.
    void purge_stale();

private:
    using Records = std::map<std::filesystem::path, OwnWrite>;
    void purge_stale(Records& records) const;

    const util::Clock& clock_;
    util::PoisonMutex<Records> records_;
};

} // namespace quillet::io::watcher
