#include "FakeDocumentProvider.h"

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

std::shared_ptr<api::FfiDocumentProtocol> FakeDocumentProvider::openDocument(const QString& path) {
    openCalls.append(path);
    if (const auto failure = openFailures.constFind(path); failure != openFailures.constEnd()) {
        throw *failure;
    }
    auto document = std::make_shared<FakeDocument>();
    if (prepareDocument) {
        prepareDocument(path, *document);
    }
    documents.insert(path, document);
    return document;
}

} // namespace quillet::app
