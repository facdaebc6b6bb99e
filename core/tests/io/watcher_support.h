// Helpers for the watcher's tests: a recording backend the test drives by
// hand, a collector of delivered changes with polling waits, and a count of
// the kernel's inotify watches held by this process.
#pragma once

#include "io/watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillet::io::watcher::test {

using namespace std::chrono_literals;

// What a FakeBackend was asked, and the handle through which a test sends
// it events. Outlives the backend, which the watcher owns.
struct FakeBackendState {
    std::mutex mutex;
    std::vector<std::string> calls; // "watch <path> recursive", "unwatch <path> folder", ...
    std::set<std::filesystem::path> refused;
    BackendHandler handler; // empty once the backend is gone

    std::vector<std::string> take_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    void emit(BackendNotice notice) {
        BackendHandler current;
        {
            std::lock_guard lock(mutex);
            current = handler;
        }
        if (current) {
            current(std::move(notice));
        }
    }
    void emit(BackendEventKind kind, std::vector<std::filesystem::path> paths,
              RenameMode rename = RenameMode::Any) {
        emit(BackendEvent{kind, rename, std::move(paths)});
    }
};

class FakeBackend final : public WatchBackend {
public:
    FakeBackend(std::shared_ptr<FakeBackendState> state, BackendHandler handler)
        : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        state_->handler = std::move(handler);
    }
    ~FakeBackend() override {
        std::lock_guard lock(state_->mutex);
        state_->handler = nullptr;
    }

    std::expected<void, std::string> watch(const std::filesystem::path& path,
                                           WatchMode mode) override {
        return record("watch", path, mode);
    }
    std::expected<void, std::string> unwatch(const std::filesystem::path& path,
                                             WatchMode mode) override {
        return record("unwatch", path, mode);
    }

private:
    std::expected<void, std::string> record(const char* what, const std::filesystem::path& path,
                                            WatchMode mode) {
        std::lock_guard lock(state_->mutex);
        if (state_->refused.contains(path)) {
            return std::unexpected("refused " + path.string());
        }
        state_->calls.push_back(std::string(what) + " " + path.string() +
                                (mode == WatchMode::Recursive ? " recursive" : " folder"));
        return {};
    }

    std::shared_ptr<FakeBackendState> state_;
};

inline BackendFactory fake_backend_factory(std::shared_ptr<FakeBackendState> state) {
    return
        [state](
            BackendHandler handler) -> std::expected<std::unique_ptr<WatchBackend>, std::string> {
            return std::make_unique<FakeBackend>(state, std::move(handler));
        };
}

// Collects delivered changes; shared with the watcher's thread, which may
// outlive the test's own objects.
class Collector {
public:
    ChangeCallback callback() const {
        return [state = state_](const FileChange& change) {
            {
                std::lock_guard lock(state->mutex);
                state->changes.push_back(change);
            }
            state->arrived.notify_all();
        };
    }

    // Waits up to `limit` until `change` has been delivered.
    bool wait_for(const FileChange& change, std::chrono::milliseconds limit = 2000ms) const {
        std::unique_lock lock(state_->mutex);
        return state_->arrived.wait_for(lock, limit, [&] {
            return std::ranges::find(state_->changes, change) != state_->changes.end();
        });
    }

    std::vector<FileChange> changes() const {
        std::lock_guard lock(state_->mutex);
        return state_->changes;
    }

    // The changes delivered for `path`, in order.
    std::vector<FileChangeKind> kinds_of(const std::filesystem::path& path) const {
        std::vector<FileChangeKind> kinds;
        for (const auto& change : changes()) {
            if (change.path == path) {
                kinds.push_back(change.kind);
            }
        }
        return kinds;
    }

    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->changes.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<FileChange> changes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The inotify watches that the kernel holds for this process, over all its
// inotify instances.
inline std::size_t kernel_watch_count() {
    namespace fs = std::filesystem;
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        auto target = fs::read_symlink(entry.path(), ec);
        if (ec || target != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            count += line.starts_with("inotify wd:") ? 1 : 0;
        }
    }
    return count;
}

} // namespace quillet::io::watcher::test
