// One writer per index database at a time. Every indexing run holds its
// database's gate from start to end, so two runs never write one database
// at once: a run started while another is going waits for it in a queue
// that holds no thread. Gates are shared by database path, so two handles
// opened on the same workspace share one gate as well.
#pragma once

#include "runtime/runtime.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace quillet::index {
class Index;
}

namespace quillet::index::workspace {

class WriteGate : public std::enable_shared_from_this<WriteGate> {
public:
    // Holding one means holding the gate; dropping it lets the next waiter in.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : gate_(std::move(other.gate_)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        void release();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class WriteGate;
        explicit Guard(std::shared_ptr<WriteGate> gate) : gate_(std::move(gate)) {}
        std::shared_ptr<WriteGate> gate_;
    };

    using Job = std::move_only_function<void(Guard)>;

    static std::shared_ptr<WriteGate> for_database(const std::filesystem::path& db_path);
    static std::shared_ptr<WriteGate> for_index(const Index& index);

    // Blocks the calling thread until the gate is free. For callers that
    // are not runtime threads (a rename applied through block_on).
    Guard acquire();

    // Runs `job` on the blocking pool of `handle` once the gate is free,
    // handing it the gate. When the runtime refuses or drops the job, the
    // gate passes on to the next waiter.
    void submit(const runtime::Handle& handle, Job job);

    bool is_busy();

    WriteGate() = default;
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

private:
    struct Waiter {
        runtime::Handle handle;
        Job job;
        std::shared_ptr<bool> ticket; // set for a blocked acquire()
    };

    void release();

    std::mutex mutex_;
    std::condition_variable granted_;
    std::deque<Waiter> waiters_;
    bool busy_ = false;
    bool releasing_ = false;
    bool released_again_ = false;
};

} // namespace quillet::index::workspace
