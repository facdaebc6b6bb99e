// A push-driven task: notify() makes sure `body` runs on a worker thread
// soon, never on two threads at once, and at least once after every
// notify(). The body drains whatever it serves (a channel's try_recv loop)
// and returns; an idle SerialTask holds no thread. Hook notify() to a
// channel's set_notify and a token's on_cancel to build pumps and forwarders.
#pragma once

#include "runtime/runtime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillet::runtime {

class SerialTask {
public:
    SerialTask(Handle handle, std::function<void()> body)
        : state_(std::make_shared<State>(std::move(handle), std::move(body))) {}

    // Callable from any thread; a copy of the returned function may outlive
    // this object.
    void notify() const { State::notify(state_); }
    std::function<void()> notifier() const {
        return [weak = std::weak_ptr<State>(state_)] {
            if (auto state = weak.lock()) {
                State::notify(state);
            }
        };
    }

private:
    struct State {
        State(Handle h, std::function<void()> b) : handle(std::move(h)), body(std::move(b)) {}

        static void notify(const std::shared_ptr<State>& state) {
            // The first notify of a quiet period schedules a run; the others
            // only count, so the running body goes round once more.
            if (state->requests.fetch_add(1, std::memory_order_acq_rel) == 0) {
                bool queued = state->handle.submit(detail::PoolKind::Worker, [state] {
                    std::uint64_t seen = state->requests.load(std::memory_order_acquire);
                    for (;;) {
                        state->body();
                        std::uint64_t left =
                            state->requests.fetch_sub(seen, std::memory_order_acq_rel) - seen;
                        if (left == 0) {
                            return;
                        }
                        seen = left;
                    }
                });
                if (!queued) {
                    state->requests.store(0, std::memory_order_release);
                }
            }
        }

        Handle handle;
        std::function<void()> body;
        std::atomic<std::uint64_t> requests{0};
    };

    std::shared_ptr<State> state_;
};

} // namespace quillet::runtime
