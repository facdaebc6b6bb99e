// A file creator for the workspace's tests: records every call and, unless a
// failure is scripted, creates the file as the core does (never over an
// existing one).
#pragma once

#include "api/types.h"
#include "workspace/WorkspaceRoles.h"

#include <QFile>
#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <utility>

namespace quillet::app {

class FakeFileCreator final : public FileCreating {
public:
    QList<std::pair<QString, std::string>> calls; // path, initial text
    // Thrown by every call while set.
    std::optional<api::FfiError> failure;

    void createFile(const QString& path, const std::string& initialText) override {
        calls.append({path, initialText});
        if (failure) {
            throw *failure;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            throw api::FfiError{api::FfiError::Io{
                (path + QStringLiteral(": ") + file.errorString()).toStdString()}};
        }
        file.write(initialText.data(), static_cast<qint64>(initialText.size()));
    }
};

} // namespace quillet::app
