#include "ffi/recovery.h"

#include "ffi/convert.h"
#include "paths/paths.h"
#include "text/rope.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillet::ffi {

ApiResult<Ref<FfiRecovery>> FfiRecovery::open(std::string root) {
    return catch_panic([&]() -> ApiResult<Ref<FfiRecovery>> {
        return Ref<FfiRecovery>::adopt(
            new FfiRecovery(history::recovery::Recovery(std::move(root))));
    });
}

ApiResult<Ref<FfiRecovery>> FfiRecovery::open_default() {
    return catch_panic([]() -> ApiResult<Ref<FfiRecovery>> {
        auto root = paths::recovery_dir();
        if (!root) {
            return std::unexpected(FfiError::Storage{"no home directory for recovery buffers"});
        }
        return open(*root);
    });
}

ApiResult<std::uint64_t> FfiRecovery::clear() const {
    return engine_call([&] { return recovery_.clear(); });
}

ApiResult<std::uint64_t> FfiRecovery::count() const {
    return engine_call([&] { return recovery_.count(); });
}

ApiResult<bool> FfiRecovery::discard(std::string id) const {
    return engine_call([&] { return recovery_.discard(id); });
}

ApiResult<std::vector<api::FfiRecoveryBuffer>> FfiRecovery::list() const {
    return engine_call([&] { return recovery_.list(); }, as_api);
}

ApiResult<std::string> FfiRecovery::load(std::string id) const {
    return engine_call([&] { return recovery_.load(id); });
}

std::string FfiRecovery::root() const {
    return path_text(recovery_.root());
}

ApiResult<api::FfiRecoveryBuffer> FfiRecovery::save(std::string id, std::string text) const {
    return engine_call([&] { return recovery_.save(id, valid_text(std::move(text))); }, as_api);
}

ApiResult<api::FfiRecoveryBuffer> FfiRecovery::save_document(std::string id, std::string head,
                                                             Ref<FfiDocument> document) const {
    return catch_panic([&]() -> ApiResult<api::FfiRecoveryBuffer> {
        head = valid_text(std::move(head));
        // The document's edit log is this buffer's while the log's owner
        // names this folder, id and head.
        const std::string owner = path_text(recovery_.root()) + '\n' + id + '\n' + head;
        std::optional<std::vector<document::Document::ByteEdit>> edits;
        {
            auto guard = document->lock();
            if (!guard) {
                return std::unexpected(std::move(guard.error()));
            }
            // The journal grows to about a sixteenth of the text, then the
            // text is written whole again.
            const std::uint64_t limit =
                std::max<std::uint64_t>(kJournalLeastBytes, (**guard).rope().len_bytes() / 16);
            edits = (**guard).take_edit_log(owner, limit);
        }
        if (edits) {
            std::vector<history::recovery::JournalEdit> journal;
            journal.reserve(edits->size());
            for (const document::Document::ByteEdit& edit : *edits) {
                journal.push_back({.start = head.size() + edit.start,
                                   .removed = edit.removed,
                                   .inserted = edit.inserted});
            }
            auto appended = engine_call([&] { return recovery_.append(id, journal); }, as_api);
            if (appended) {
                return appended;
            }
            // The buffer is behind the edits taken (or gone): it is written
            // whole below.
        }
        // A copy of the rope shares its tree: taking it costs the lock next to
        // nothing, and the text is read from it after the lock is let go,
        // while typing goes on.
        std::optional<text::Rope> text;
        {
            auto guard = document->lock();
            if (!guard) {
                return std::unexpected(std::move(guard.error()));
            }
            text = (**guard).rope();
            (**guard).start_edit_log(owner);
        }
        auto saved = engine_call([&] { return recovery_.save(id, head, *text); }, as_api);
        if (!saved) {
            if (auto guard = document->lock()) {
                (**guard).stop_edit_log();
            }
        }
        return saved;
    });
}

} // namespace quillet::ffi
