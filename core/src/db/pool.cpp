/*
 * Lends out a fixed set of connections that are all opened up front. Pool::get pops a pointer from
 * the free list and wraps it in a PooledConnection, whose destructor puts it back through
 * give_back, while connections_ keeps ownership throughout. One mutex guards the free list, and a
 * condition variable wakes a waiter when a connection returns. The list works as a stack, so the
 * connection returned last is lent first.
 */
#include "db/pool.h"

#include <utility>

namespace quillet::db {

// Leaves conn_ null in the moved-from object, so its destructor gives nothing back and the
// connection enters the free list once.
PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : pool_(std::move(other.pool_)), conn_(std::exchange(other.conn_, nullptr)) {}

PooledConnection::~PooledConnection() {
    if (pool_ && conn_ != nullptr) {
        pool_->give_back(conn_);
    }
}

std::expected<PoolHandle, PoolError> Pool::build(const std::string& path, std::uint32_t size,
                                                 const Initializer& init, int flags,
                                                 std::chrono::milliseconds wait) {
    if (size == 0) {
        return std::unexpected(PoolError{"pool size must be at least 1"});
    }
    auto pool = std::make_shared<Pool>(Private{}, path, wait);
    pool->connections_.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        auto conn = Connection::open(path, flags);
        if (!conn) {
            return std::unexpected(PoolError{conn.error().message});
        }
        if (init) {
            if (auto rc = init(*conn); !rc) {
                return std::unexpected(PoolError{rc.error().message});
            }
        }
        // The Connection moves to the heap before its address goes into free_, so that pointer
        // stays good for the pool's life.
        pool->connections_.push_back(std::make_unique<Connection>(std::move(*conn)));
        pool->free_.push_back(pool->connections_.back().get());
    }
    return pool;
}

std::expected<PooledConnection, PoolError> Pool::get() {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, wait_, [this] { return !free_.empty(); })) {
        return std::unexpected(PoolError{"timed out waiting for connection"});
    }
    Connection* conn = free_.back();
    free_.pop_back();
    return PooledConnection(shared_from_this(), conn);
}

std::uint32_t Pool::idle() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(free_.size());
}

void Pool::give_back(Connection* conn) {
    // A transaction left open by a failed caller must not leak into the next one.
    if (sqlite3_get_autocommit(conn->raw()) == 0) {
        (void)conn->exec("ROLLBACK");
    }
    if (conn->damage_seen()) {
        damage_seen_.store(true, std::memory_order_release);
    }
    {
        // Clean-up ran without the lock because the connection is still this caller's alone until
        // it is in free_.
        std::lock_guard lock(mutex_);
        free_.push_back(conn);
    }
    freed_.notify_one();
}

} // namespace quillet::db
