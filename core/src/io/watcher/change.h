// What the file watcher hands out: one change of one path, and its failure.
#pragma once

#include "error/io_error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace quillet::io::watcher {

// The order is the interface's file event kinds' order.
enum class FileChangeKind : std::uint8_t { Created, Modified, Removed, Renamed };

const char* to_string(FileChangeKind kind);

struct FileChange {
    std::filesystem::path path;
    FileChangeKind kind;
    bool operator==(const FileChange&) const = default;
};

// Called on the watcher's thread, once per delivered change.
using ChangeCallback = std::function<void(const FileChange&)>;

struct WatchError {
    // "no parent for {}", or the backend's own text.
    struct Message {
        std::string message;
        bool operator==(const Message&) const = default;
    };
    // The watcher's lock or its watch state's lock is poisoned.
    struct Poisoned {
        bool operator==(const Poisoned&) const = default;
    };
    // The watcher's thread could not be started.
    struct Io {
        error::IoError error;
        bool operator==(const Io&) const = default;
    };

    using Value = std::variant<Message, Poisoned, Io>;
    Value value;

    WatchError(Message v) : value(std::move(v)) {}
    WatchError(Poisoned v) : value(v) {}
    WatchError(Io v) : value(std::move(v)) {}

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }

    // The message, "watch state lock poisoned", or the I/O error's text.
    std::string text() const;

    bool operator==(const WatchError&) const = default;
};

} // namespace quillet::io::watcher
