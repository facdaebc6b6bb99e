/*
 * Answers a core document's calls from plain members that a test sets and reads, and opens such
 * documents by path. The constructor wires dirty flag, revision and save; the text handlers exist
 * only after keepText, which prepareDocument can call.
 */
#include "FakeDocumentProvider.h"

#include <algorithm>
#include <functional>

namespace quillet::app {

FakeDocument::FakeDocument() {
    onIsDirty = [this] { return dirty; };
    onRevision = [this] { return currentRevision; };
    onSave = [this] {
        if (saveFailure) {
            throw *saveFailure;
        }
        dirty = false;
    };
}

void FakeDocument::keepText(std::string initial) {
    content = std::move(initial);
    onText = [this] { return content; };
    onLenUtf16 = [this] { return std::uint64_t(content.size()); };
    onSlice = [this](std::uint64_t start, std::uint64_t end) {
        return content.substr(start, end - start);
    };
    onApplyEdits = [this](const std::vector<api::FfiReplacement>& replacements) {
        // Back to front, so the earlier offsets stay valid.
        std::vector<api::FfiReplacement> order = replacements;
        // In "abcd", replacing 0 to 1 with "xy" and 2 to 3 with nothing removes "c" first, then
        // gives "xybd".
        std::ranges::sort(order, std::greater{}, &api::FfiReplacement::start);
        for (const api::FfiReplacement& replacement : order) {
            content.replace(replacement.start, replacement.end - replacement.start,
                            replacement.text);
        }
        // Once per batch, so the revision rises by one however many replacements came.
        edit();
        return currentRevision;
    };
    // As the core: only a document without text takes another form.
    onAdoptForm = [this](api::FfiDocumentEncoding, api::FfiLineEnding) { return content.empty(); };
}

std::shared_ptr<api::FfiDocumentProtocol> FakeDocumentProvider::openDocument(const QString& path) {
    // Recorded before the failure check, so failed opens count too.
    openCalls.append(path);
    if (const auto failure = openFailures.constFind(path); failure != openFailures.constEnd()) {
        throw *failure;
    }
    auto document = std::make_shared<FakeDocument>();
    if (prepareDocument) {
        prepareDocument(path, *document);
    }
    // Opening a path again replaces its entry; the earlier document lives on with its holders.
    documents.insert(path, document);
    return document;
}

} // namespace quillet::app
