#include "app/ExitGuard.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quillet::app {
namespace {

std::atomic<ExitGuard*> current{nullptr};

} // namespace

ExitGuard::ExitGuard(std::function<void()> onExit) : m_onExit(std::move(onExit)) {
    // Registered once, after the objects static so far: it runs before
    // they are destroyed.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&ExitGuard::runOnExit); });
    current.store(this);
}

ExitGuard::~ExitGuard() {
    ExitGuard* self = this;
    current.compare_exchange_strong(self, nullptr);
}

void ExitGuard::runOnExit() {
    ExitGuard* guard = current.exchange(nullptr);
    if (guard && guard->m_thread == std::this_thread::get_id() && guard->m_onExit) {
        guard->m_onExit();
    }
}

} // namespace quillet::app
