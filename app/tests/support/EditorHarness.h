// An editor's text as the model tests set it up: a QTextDocument loaded from
// a fake core document through its bridge, with a fake scheduler and fake
// background work, the tab's file at /w/a.md unless a fixture names one.
// Fixtures add the pieces they test as members of their own, which go
// before the bridge does.
#pragma once

#include "FakeBackgroundWork.h"
#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"

#include <QSharedPointer>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <memory>

namespace quillet::app {

struct EditorHarness {
    FakeScheduler scheduler;
    FakeBackgroundWork background;
    std::shared_ptr<FakeTextDocument> core;
    QSharedPointer<DocumentTab> tab;
    QTextDocument document;
    std::unique_ptr<EditorTextBridge> bridge;

    explicit EditorHarness(const QString& text)
        : EditorHarness(text, QUrl::fromLocalFile("/w/a.md")) {}
    // `ending` is the line ending the core reports for the text.
    EditorHarness(const QString& text, const QUrl& file, bool readOnly = false,
                  api::FfiLineEnding ending = api::FfiLineEnding::lf)
        : core(FakeTextDocument::make(text)) {
        core->lineEndingScript.fallback = ending;
        tab = QSharedPointer<DocumentTab>::create(file, core, readOnly, scheduler);
        bridge = std::make_unique<EditorTextBridge>(document, tab, scheduler, nullptr, background);
        bridge->load();
    }
};

} // namespace quillet::app
