// What a window's workspace asks of the application runtime, as two small
// roles so tests give the workspace fakes in its place.
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

// Opens documents in the core and widens the places the core may write to.
class DocumentProvider {
public:
    virtual ~DocumentProvider() = default;

    // Lets the core write inside the folder; cannot fail.
    virtual void allowRoot(const QString& folder) = 0;
    // The core's document of the file. Throws the core's error.
    virtual std::shared_ptr<api::FfiDocumentProtocol> openDocument(const QString& path) = 0;

protected:
    DocumentProvider() = default;
    DocumentProvider(const DocumentProvider&) = default;
    DocumentProvider& operator=(const DocumentProvider&) = default;
};

// Creates files for new documents and link targets.
class FileCreating {
public:
    virtual ~FileCreating() = default;

    // Throws the core's error, among other cases when the file exists.
    virtual void createFile(const QString& path, const std::string& initialText) = 0;

protected:
    FileCreating() = default;
    FileCreating(const FileCreating&) = default;
    FileCreating& operator=(const FileCreating&) = default;
};

} // namespace quillet::app
