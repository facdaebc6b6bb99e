// Qt ends the process with exit() from inside the event loop when the
// connection to the display breaks (the X server or the compositor went
// away, as at a logout): no event loop returns and no destructor of the
// program's objects runs. While a guard lives, such an exit runs its
// function first, on the guard's thread; an exit from another thread or
// from a child process forked meanwhile, or once the guard is gone, runs
// nothing. One guard at a time, made once what its function uses is set
// up: objects made static after it are destroyed before the function runs.
#pragma once

#include <functional>
#include <sys/types.h>
#include <thread>

namespace quillet::app {

class ExitGuard {
public:
    explicit ExitGuard(std::function<void()> onExit);
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

private:
    static void runOnExit();

    std::function<void()> m_onExit;
    std::thread::id m_thread = std::this_thread::get_id();
    pid_t m_process;
};

} // namespace quillet::app
