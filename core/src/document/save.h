// Writing files by atomic replacement. The new bytes go to a temporary file
// beside the target, reach stable storage, take the target's permission bits
// and are renamed over the target; then the folder is flushed. A reader sees
// the old content or the new one, never a mix, and a failed write leaves no
// temporary file behind (except when the final folder flush fails, which
// comes after the rename). A write first removes the temporary files that
// earlier writes to the same target left when their process was killed.
// Targets must lie under one of the allowed roots.
#pragma once

#include "error/document_error.h"
#include "io/own_writes.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quillet::document::save {

// The steps of a write, for the fault seam below.
enum class WriteStep : std::uint8_t {
    Create,
    Write,
    Flush,
    CopyPermissions,
    Close,
    Rename,
    SyncDir,
};

// Seams for tests. `process_id` replaces getpid() in temporary names;
// `fault`, called before each step with the temporary path, makes that step
// fail with the errno it returns (0 lets the step run).
struct WriteSeams {
    std::function<std::int64_t()> process_id;
    std::function<int(WriteStep, const std::filesystem::path&)> fault;
};

using Roots = std::span<const std::filesystem::path>;

// The prefix of every temporary file name; the full name is
// "<prefix><target name>-<process id>-<counter>".
inline constexpr std::string_view kTempPrefix = ".quillet-tmp-";

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kNameMax = 255;

// The temporary name for a target named `name` (valid UTF-8). When the whole
// would pass kNameMax, the target's name is cut at a character boundary so
// that it fits: any file that can exist can be saved. The process id and
// counter keep it unique.
std::string temp_name(std::string_view name, std::int64_t pid, std::uint64_t counter);

// What a write does with a symbolic link at the target's own name: write
// into the file it points to, or replace the link with the new file (a link
// that appeared after the file was read leads into another file).
enum class AtLink : std::uint8_t { Follow, Replace };

// The canonical target (or, for a file not there yet, its canonical folder
// joined with its name), when it lies under one of `roots` compared
// component by component. Roots that do not resolve are skipped; an empty
// list refuses everything. With AtLink::Replace a link at the target's name
// is not resolved: its canonical folder joined with its name.
std::expected<std::filesystem::path, DocumentError>
resolve_and_guard(const std::filesystem::path& target, Roots roots,
                  AtLink at_link = AtLink::Follow);

// True when `path` itself is a symbolic link.
bool is_link(const std::filesystem::path& path);

std::expected<void, DocumentError> write_atomically(const std::filesystem::path& target,
                                                    std::string_view bytes, Roots roots,
                                                    const WriteSeams& seams = {});

// Who flushes the folder after the rename: the write itself, or a caller
// that replaces many files of one folder and flushes it once after the last
// (sync_dir on the canonical target's folder). Until then a crash may bring
// back the old file, never a mix of both.
enum class FolderSync : std::uint8_t { Each, Caller };

// write_atomically, and records the bytes as the temporary file holds them in
// `registry` under `record_path` before the rename, so that the watcher's
// notification about the replacement is already known as the core's own.
std::expected<void, DocumentError>
write_atomically_recording(const std::filesystem::path& target, std::string_view bytes, Roots roots,
                           const std::filesystem::path& record_path,
                           io::watcher::OwnWrites& registry = io::watcher::OwnWrites::global(),
                           const WriteSeams& seams = {}, FolderSync folder_sync = FolderSync::Each,
                           AtLink at_link = AtLink::Follow);

// Gives the open file `fd` the permission bits of `target` when the target's
// metadata can be read, else `fallback` (the bits of a target that was there
// when the write began); keeps its own bits otherwise (a new file).
std::expected<void, DocumentError> copy_permissions(int fd, const std::filesystem::path& target,
                                                    std::optional<mode_t> fallback = std::nullopt);

// Reads `temp_path` back and records its bytes under `record_path`; a failed
// read records nothing.
void record_own_write(const std::filesystem::path& temp_path,
                      const std::filesystem::path& record_path, io::watcher::OwnWrites& registry);

// Removes the temporary files that writes to `name` in `dir` left when their
// process was killed; never a running process's. Failures are ignored.
void remove_stale_temps(const std::filesystem::path& dir, std::string_view name);

// True while a process with the id exists (as another user too).
bool process_running(std::int64_t pid);

// Flushes the folder's entries (a rename inside it) to stable storage.
std::expected<void, DocumentError> sync_dir(const std::filesystem::path& dir);

} // namespace quillet::document::save
