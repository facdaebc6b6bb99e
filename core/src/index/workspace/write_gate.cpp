/*
 * Serializes work per database by passing ownership along a queue. The registry gives equal paths
 * one gate; acquire() and submit() then either take it or queue a waiter. A dropped Guard calls
 * WriteGate::release(), which hands the gate to the oldest waiter, leaving busy_ true throughout,
 * so a newcomer cannot slip in between.
 */
#include "index/workspace/write_gate.h"

#include "index/index.h"

#include <string>
#include <unordered_map>

namespace quillet::index::workspace {

WriteGate::Guard& WriteGate::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        // Lets go of the gate held so far first; overwriting gate_ alone would leave it busy
        // forever.
        release();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

void WriteGate::Guard::release() {
    // Emptying gate_ first makes a second call do nothing, and the local pointer keeps the gate
    // alive until its release returns.
    if (auto gate = std::move(gate_)) {
        gate->release();
    }
}

std::shared_ptr<WriteGate> WriteGate::for_database(const std::filesystem::path& db_path) {
    // The one registry of gates, keyed by database file; entries die with
    // their last user.
    static std::mutex registry_mutex;
    static auto* registry = new std::unordered_map<std::string, std::weak_ptr<WriteGate>>();
    // Purely textual, so the file need not exist: "/w/a/../x.db" and "/w/x.db" give one key.
    std::string key = std::filesystem::absolute(db_path).lexically_normal().string();
    std::lock_guard lock(registry_mutex);
    auto& slot = (*registry)[key];
    if (auto gate = slot.lock()) {
        return gate;
    }
    // This also erases the empty entry just made for this key, so slot dangles afterwards and the
    // key is looked up again.
    std::erase_if(*registry, [](const auto& entry) { return entry.second.expired(); });
    auto gate = std::make_shared<WriteGate>();
    (*registry)[key] = gate;
    return gate;
}

std::shared_ptr<WriteGate> WriteGate::for_index(const Index& index) {
    return for_database(index.db_path());
}

WriteGate::Guard WriteGate::acquire() {
    std::unique_lock lock(mutex_);
    if (!busy_) {
        busy_ = true;
        return Guard(shared_from_this());
    }
    auto ticket = std::make_shared<bool>(false);
    waiters_.push_back(Waiter{{}, nullptr, ticket});
    // The ticket, not busy_, tells this waiter its turn has come, as notify_all wakes every
    // blocked caller.
    granted_.wait(lock, [&] { return *ticket; });
    return Guard(shared_from_this());
}

void WriteGate::submit(const runtime::Handle& handle, Job job) {
    {
        std::lock_guard lock(mutex_);
        if (busy_) {
            waiters_.push_back(Waiter{handle, std::move(job), nullptr});
            return;
        }
        // Claimed under the lock but submitted outside it, since a job dropped inside submit
        // releases the gate and locks mutex_.
        busy_ = true;
    }
    // The guard travels with the job: run or dropped, the gate is released.
    handle.submit(runtime::detail::PoolKind::Blocking,
                  [guard = Guard(shared_from_this()), job = std::move(job)]() mutable {
                      job(std::move(guard));
                  });
}

bool WriteGate::is_busy() {
    std::lock_guard lock(mutex_);
    return busy_;
}

void WriteGate::release() {
    std::unique_lock lock(mutex_);
    if (releasing_) {
        // The holder we just handed the gate to let go already (it ran, or
        // the runtime dropped it inside submit below): the loop goes on.
        released_again_ = true;
        return;
    }
    // Marks this call as the one handing out, so a nested release returns to this loop instead of
    // recursing through a long queue of refused jobs.
    releasing_ = true;
    for (;;) {
        released_again_ = false;
        if (waiters_.empty()) {
            busy_ = false;
            break;
        }
        Waiter next = std::move(waiters_.front());
        waiters_.pop_front();
        if (next.ticket) {
            *next.ticket = true;
            granted_.notify_all();
            break;
        }
        lock.unlock();
        next.handle.submit(runtime::detail::PoolKind::Blocking,
                           [guard = Guard(shared_from_this()),
                            job = std::move(next.job)]() mutable { job(std::move(guard)); });
        lock.lock();
        if (!released_again_) {
            break;
        }
    }
    releasing_ = false;
}

} // namespace quillet::index::workspace
