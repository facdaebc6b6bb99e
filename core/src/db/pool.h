// A fixed pool of SQLite connections to one database file. All connections
// are opened (and initialised) when the pool is built; each is handed to one
// caller at a time, and a caller waits a bounded time for a free one.
#pragma once

#include "db/sqlite.h"
#include "error/db_error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::db {

class Pool;
using PoolHandle = std::shared_ptr<Pool>;

// A connection borrowed from a pool; it goes back when this is dropped.
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }
    Connection& get() const { return *conn_; }

private:
    friend class Pool;
    PooledConnection(std::shared_ptr<Pool> pool, Connection* conn)
        : pool_(std::move(pool)), conn_(conn) {}

    // Keeps the pool alive while the connection is out.
    std::shared_ptr<Pool> pool_;
    Connection* conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    using Initializer = std::function<SqlResult<void>(Connection&)>;

    static constexpr std::chrono::milliseconds kDefaultWait{30'000};

    // Opens `size` (at least 1) connections to `path` with `flags`, runs
    // `init` on each, and fails with the first failure.
    static std::expected<PoolHandle, PoolError>
    build(const std::string& path, std::uint32_t size, const Initializer& init,
          int flags = Connection::kDefaultFlags, std::chrono::milliseconds wait = kDefaultWait);

    // Waits for a free connection, at most the pool's wait.
    std::expected<PooledConnection, PoolError> get();

    std::uint32_t size() const { return static_cast<std::uint32_t>(connections_.size()); }
    std::uint32_t idle() const;
    const std::string& path() const { return path_; }

    // Whether a connection came back from a caller having seen the database
    // report damage (corrupt, not a database).
    bool damage_seen() const { return damage_seen_.load(std::memory_order_acquire); }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

private:
    struct Private {};

public:
    Pool(Private, std::string path, std::chrono::milliseconds wait)
        : path_(std::move(path)), wait_(wait) {}

private:
    friend class PooledConnection;
    void give_back(Connection* conn);

    std::string path_;
    std::chrono::milliseconds wait_;
    std::vector<std::unique_ptr<Connection>> connections_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Connection*> free_;
    std::atomic<bool> damage_seen_{false};
};

} // namespace quillet::db
