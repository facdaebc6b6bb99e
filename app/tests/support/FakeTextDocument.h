// A recording fake of a core document that keeps a text, for tests of what
// the editor sends: applyEdit and applyEdits change it like the core (UTF-16
// ranges; a batch's ranges are in the text before any of them and must not
// overlap; an out-of-range edit throws OutOfBounds, overlapping ones Overlap,
// and then nothing changed), slice, lenUtf16 and text read it, and each call
// raises the revision once and marks it dirty.
// Header only, so the interface's benchmarks use it too.
#pragma once

#include "client/testing/recording_fakes.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quillet::app {

class FakeTextDocument final : public api::testing::RecordingFfiDocument {
public:
    QString content;
    std::uint64_t currentRevision = 1;
    bool dirty = false;

    explicit FakeTextDocument(QString initial = {}) : content(std::move(initial)) {
        onApplyEdit = [this](std::uint64_t start, std::uint64_t end, const std::string& text) {
            replaceRange(start, end, text);
            return currentRevision;
        };
        onApplyEdits = [this](const std::vector<api::FfiReplacement>& replacements) {
            applyBatch(replacements);
            return currentRevision;
        };
        onSlice = [this](std::uint64_t start, std::uint64_t end) {
            check(start, end);
            return content.mid(qsizetype(start), qsizetype(end - start)).toStdString();
        };
        onLenUtf16 = [this] { return std::uint64_t(content.size()); };
        onText = [this] { return content.toStdString(); };
        onRevision = [this] { return currentRevision; };
        onIsDirty = [this] { return dirty; };
    }

    static std::shared_ptr<FakeTextDocument> make(QString initial = {}) {
        return std::make_shared<FakeTextDocument>(std::move(initial));
    }

    // Changes the text as an edit made outside the editor would.
    void replaceRange(std::uint64_t start, std::uint64_t end, const std::string& text) {
        check(start, end);
        content.replace(qsizetype(start), qsizetype(end - start), QString::fromStdString(text));
        ++currentRevision;
        dirty = true;
    }

    void applyBatch(const std::vector<api::FfiReplacement>& replacements) {
        if (replacements.empty()) {
            return;
        }
        std::vector<const api::FfiReplacement*> order;
        for (const api::FfiReplacement& replacement : replacements) {
            check(replacement.start, replacement.end);
            order.push_back(&replacement);
        }
        // Back to front, so the earlier offsets stay valid.
        std::ranges::stable_sort(order, std::greater{}, &api::FfiReplacement::start);
        std::uint64_t limit = std::uint64_t(content.size());
        for (const api::FfiReplacement* replacement : order) {
            if (replacement->end > limit) {
                throw api::FfiError{api::FfiError::Overlap{replacement->start, replacement->end}};
            }
            limit = replacement->start;
        }
        for (const api::FfiReplacement* replacement : order) {
            content.replace(qsizetype(replacement->start),
                            qsizetype(replacement->end - replacement->start),
                            QString::fromStdString(replacement->text));
        }
        ++currentRevision;
        dirty = true;
    }

private:
    void check(std::uint64_t start, std::uint64_t end) const {
        if (start > end || end > std::uint64_t(content.size())) {
            throw api::FfiError{api::FfiError::OutOfBounds{end, std::uint64_t(content.size())}};
        }
    }
};

} // namespace quillet::app
