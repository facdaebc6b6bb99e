// Window actions that only record what was asked, one line per call:
// "closeWindow", "finder 2", "editor 0", "exportHTML a.md", "print a.md",
// "diagnostics".
#pragma once

#include "workspace/WindowActions.h"

#include <QStringList>

namespace quillet::app {

class RecordingWindowActions final : public WindowActions {
public:
    QStringList calls;

    void closeWindow() override { calls.append(QStringLiteral("closeWindow")); }
    void textFinderAction(TextFinderAction action) override {
        calls.append(QStringLiteral("finder %1").arg(int(action)));
    }
    void editorAction(EditorAction action) override {
        calls.append(QStringLiteral("editor %1").arg(int(action)));
    }
    void exportHTML(const QSharedPointer<DocumentTab>& tab) override {
        calls.append(QStringLiteral("exportHTML ") + tab->url().fileName());
    }
    void printDocument(const QSharedPointer<DocumentTab>& tab) override {
        calls.append(QStringLiteral("print ") + tab->url().fileName());
    }
    void exportDiagnostics() override { calls.append(QStringLiteral("diagnostics")); }
};

} // namespace quillet::app
