// A set of tasks whose outcomes are collected as they end. Dropping the set
// does not stop its tasks; their outcomes are then discarded.
#pragma once

#include "runtime/runtime.h"
#include "runtime/task.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet::runtime {

template <class T> class JoinSet {
public:
    JoinSet() : state_(std::make_shared<State>()) {}
    JoinSet(JoinSet&&) noexcept = default;
    JoinSet& operator=(JoinSet&&) noexcept = default;
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;

    template <class F> void spawn(const Handle& handle, F f) {
        add(handle, detail::PoolKind::Worker, std::move(f));
    }
    template <class F> void spawn_blocking(const Handle& handle, F f) {
        add(handle, detail::PoolKind::Blocking, std::move(f));
    }

    // Tasks spawned and not yet taken by join_next.
    std::size_t len() const {
        std::lock_guard lock(state_->mutex);
        return state_->pending + state_->done.size();
    }
    bool is_empty() const { return len() == 0; }

    // The outcome of the next task to end; none when the set is empty.
    std::optional<Outcome<T>> join_next() {
        std::unique_lock lock(state_->mutex);
        state_->ended.wait(lock, [&] { return !state_->done.empty() || state_->pending == 0; });
        if (state_->done.empty()) {
            return std::nullopt;
        }
        Outcome<T> outcome = std::move(state_->done.front());
        state_->done.pop_front();
        return outcome;
    }

    // Waits for every task; the outcomes in the order the tasks ended.
    std::vector<Outcome<T>> wait_all() {
        std::vector<Outcome<T>> outcomes;
        while (auto next = join_next()) {
            outcomes.push_back(std::move(*next));
        }
        return outcomes;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::deque<Outcome<T>> done;
        std::size_t pending = 0;
    };

    template <class F> void add(const Handle& handle, detail::PoolKind kind, F f) {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->pending;
        }
        detail::Completer<T> done([state = state_](Outcome<T> outcome) {
            {
                std::lock_guard lock(state->mutex);
                --state->pending;
                state->done.push_back(std::move(outcome));
            }
            state->ended.notify_all();
        });
        handle.submit(kind,
                      [fn = std::optional<F>(std::move(f)), done = std::move(done)]() mutable {
                          auto outcome = detail::run_caught(*fn);
                          fn.reset();
                          done.complete(std::move(outcome));
                      });
    }

    std::shared_ptr<State> state_;
};

} // namespace quillet::runtime
