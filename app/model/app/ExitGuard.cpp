#include "app/ExitGuard.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace quillet::app {
namespace {

std::atomic<ExitGuard*> current{nullptr};

} // namespace

ExitGuard::ExitGuard(std::function<void()> onExit)
    : m_onExit(std::move(onExit)), m_process(::getpid()) {
    // Registered anew by each guard: an exit destroys the objects made
    // static after the registration before it runs the function, and
    // those made before only after it.
    std::atexit(&ExitGuard::runOnExit);
    current.store(this);
}

ExitGuard::~ExitGuard() {
    ExitGuard* self = this;
    current.compare_exchange_strong(self, nullptr);
}

void ExitGuard::runOnExit() {
    ExitGuard* guard = current.exchange(nullptr);
    if (guard && guard->m_process == ::getpid() && guard->m_thread == std::this_thread::get_id() &&
        guard->m_onExit) {
        guard->m_onExit();
    }
}

} // namespace quillet::app
