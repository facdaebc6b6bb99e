#include "ffi/pumps.h"

#include "ffi/convert.h"
#include "runtime/serial_task.h"

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet::ffi {

namespace {

// What serving one value did.
enum class Step { Served, Idle, End };

// Serves one receiving end on the runtime's workers. `serve(receiver)`
// handles at most one value; the pump ends when it answers End or when
// `stop` is cancelled, and then lets go of its receiver, which closes the
// channel to its senders. Until then the receiver's notify callback keeps
// the pump alive; a turn is scheduled for every value that arrives. Owners
// cancel `stop` before they shut the task runtime down: a turn the runtime
// drops would leave the pump waiting for ever.
template <class Receiver, class Serve>
class Pump : public std::enable_shared_from_this<Pump<Receiver, Serve>> {
public:
    Pump(runtime::CancellationToken stop, Receiver receiver, Serve serve)
        : stop_(std::move(stop)), receiver_(std::move(receiver)), serve_(std::move(serve)) {}

    static void start(const runtime::Handle& runtime, runtime::CancellationToken stop,
                      Receiver receiver, Serve serve) {
        auto pump = std::make_shared<Pump>(stop, std::move(receiver), std::move(serve));
        std::weak_ptr<Pump> weak = pump;
        pump->task_.emplace(runtime, [weak] {
            if (auto self = weak.lock()) {
                self->turn();
            }
        });
        pump->receiver_.set_notify([pump] { pump->task_->notify(); });
        auto registration = stop.on_cancel([weak] {
            if (auto self = weak.lock()) {
                self->end();
            }
        });
        {
            std::lock_guard lock(pump->mutex_);
            pump->on_stop_ = std::move(registration);
        }
        pump->task_->notify(); // for values sent before the callback was set
    }

private:
    void turn() {
        std::lock_guard lock(mutex_);
        while (!ended_) {
            if (stop_.is_cancelled()) {
                end_locked();
                return;
            }
            switch (serve_(receiver_)) {
            case Step::Served:
                break;
            case Step::Idle:
                return;
            case Step::End:
                end_locked();
                return;
            }
        }
    }

    void end() {
        std::lock_guard lock(mutex_);
        end_locked();
    }

    // Dropping the receiver also drops its notify callback, the pump's
    // keep-alive; the caller holds a reference of its own meanwhile.
    void end_locked() {
        ended_ = true;
        receiver_.reset();
    }

    runtime::CancellationToken stop_;
    std::mutex mutex_;
    Receiver receiver_;
    Serve serve_;
    bool ended_ = false;
    std::optional<runtime::SerialTask> task_;
    runtime::CancelRegistration on_stop_;
};

template <class Receiver, class Serve>
void start_pump(const runtime::Handle& runtime, runtime::CancellationToken stop, Receiver receiver,
                Serve serve) {
    Pump<Receiver, Serve>::start(runtime, std::move(stop), std::move(receiver), std::move(serve));
}

} // namespace

void progress_event_pump(const runtime::Handle& runtime, runtime::CancellationToken root,
                         ProgressReceiver progress, Ref<FfiEventQueue> queue) {
    start_pump(runtime, std::move(root), std::move(progress),
               [queue = std::move(queue)](ProgressReceiver& rx) {
                   auto value = rx.try_recv();
                   if (!value) {
                       return value.error() == runtime::RecvError::Closed ? Step::End : Step::Idle;
                   }
                   queue->push(api::FfiEvent::indexProgress{std::move(*value)});
                   return Step::Served;
               });
}

void file_event_pump(const runtime::Handle& runtime, runtime::CancellationToken root,
                     FileEventReceiver events, Ref<FfiEventQueue> queue) {
    start_pump(runtime, std::move(root), std::move(events),
               [queue = std::move(queue)](FileEventReceiver& rx) {
                   auto next = rx.try_recv();
                   if (auto* event = std::get_if<api::FfiFileEvent>(&next)) {
                       queue->push(api::FfiEvent::file{std::move(*event)});
                       return Step::Served;
                   }
                   if (std::holds_alternative<runtime::Lagged>(next)) {
                       return Step::Served; // the lost events go unreported
                   }
                   return std::holds_alternative<runtime::BroadcastClosed>(next) ? Step::End
                                                                                 : Step::Idle;
               });
}

void progress_send_task(const runtime::Handle& runtime, runtime::CancellationToken stop,
                        RunProgressReceiver run_progress, ProgressSender runtime_progress) {
    start_pump(runtime, std::move(stop), std::move(run_progress),
               [out = std::move(runtime_progress)](RunProgressReceiver& rx) {
                   auto value = rx.try_recv();
                   if (!value) {
                       return value.error() == runtime::RecvError::Closed ? Step::End : Step::Idle;
                   }
                   return out.try_send(to_api(std::move(*value))) ? Step::Served : Step::End;
               });
}

} // namespace quillet::ffi
