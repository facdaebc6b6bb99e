// A recording fake of a core document that keeps a text, for tests of what
// the editor sends: applyEdit and applyEdits change it (UTF-16 ranges, an
// out-of-range edit throws OutOfBounds like the core), slice, lenUtf16 and
// text read it, and each edit raises the revision and marks it dirty.
// Header only, so the interface's benchmarks use it too.
#pragma once

#include "client/testing/recording_fakes.h"

#include <QString>
#include <memory>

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
            for (const api::FfiReplacement& replacement : replacements) {
                replaceRange(replacement.start, replacement.end, replacement.text);
            }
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

private:
    void check(std::uint64_t start, std::uint64_t end) const {
        if (start > end || end > std::uint64_t(content.size())) {
            throw api::FfiError{api::FfiError::OutOfBounds{end, std::uint64_t(content.size())}};
        }
    }
};

} // namespace quillet::app
