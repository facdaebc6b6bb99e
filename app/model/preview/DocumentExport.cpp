/*
 * Takes a document out of the application in two ways: as an HTML page saved to a chosen file, and
 * as plain text for printing. The HTML path renders first, then asks for a place, then writes, and
 * stops at the first step that fails or is cancelled. The printing path never reports an error; it
 * falls back from block texts to the full text and finally to an empty string.
 */
#include "preview/DocumentExport.h"

#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentTab.h"
#include "document/PreviewContent.h"
#include "support/FilePanels.h"
#include "support/Log.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <string>

namespace quillet::app {

namespace {

const QString exportAlertTitle = QStringLiteral("Couldn’t export HTML");

void showExportAlert(Workspace* workspace, const QString& message) {
    if (workspace) {
        workspace->prompts().setErrorAlert(
            WorkspaceAlert{.title = exportAlertTitle, .message = message});
    }
}

} // namespace

// Only the last extension goes: "a.tar.gz" gives "a.tar.html". A dot in first place is part of the
// name, so ".profile" gives ".profile.html".
QString exportedHTMLName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    return stem + QStringLiteral(".html");
}

// An empty result means success; a value is the error text.
std::optional<QString> writeBytes(QByteArrayView bytes, const QUrl& url) {
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // QSaveFile writes to a temporary file, and commit() puts it in place of the target. After a
    // short write the || skips commit(), so the target stays untouched.
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    return std::nullopt;
}

std::optional<QString> writeUTF8(const QString& text, const QUrl& url) {
    return writeBytes(text.toUtf8(), url);
}

void exportHTML(const DocumentTab& tab, bool inlineAssets, FilePanels& panels,
                Workspace* workspace) {
    // The core's page is UTF-8 already: written as it comes, without two
    // more copies of a big page (in UTF-16 and back).
    std::string page;
    // Rendering comes before the panel, so a page that cannot be made never asks the user for a
    // location.
    try {
        page = tab.document()->exportHtml(inlineAssets);
    } catch (const std::exception& error) {
        Log::failed(Log::exporting(), u"export HTML", error);
        showExportAlert(workspace, userMessage(error));
        return;
    }
    // Beside the note, under the note's name.
    const QFileInfo note(tab.url().toLocalFile());
    // Only a local note has a folder to suggest; otherwise the panel gets the bare name.
    const QString name = exportedHTMLName(tab.url().fileName());
    const std::optional<QUrl> target = panels.chooseExportLocation(
        tab.url().isLocalFile() ? note.dir().filePath(name) : name, ExportFileType::html);
    if (!target) {
        return;
    }
    // The view borrows the bytes of page, which must live until writeBytes returns.
    if (const std::optional<QString> error =
            writeBytes(QByteArrayView(page.data(), qsizetype(page.size())), *target)) {
        Log::failed(Log::exporting(), u"write HTML", *error);
        showExportAlert(workspace, *error);
        return;
    }
    if (workspace) {
        WorkspaceNotice notice;
        notice.message =
            QStringLiteral("Exported “%1”.").arg(QFileInfo(target->toLocalFile()).fileName());
        workspace->prompts().setLastNotice(std::move(notice));
    }
}

// Block offsets and the length count UTF-16 units, not bytes of the UTF-8 text.
QString printableText(api::FfiDocumentProtocol& document) {
    const auto wholeText = [&document] {
        try {
            return QString::fromStdString(fullText(document));
        } catch (const std::exception&) {
            return QString();
        }
    };
    std::uint64_t length = 0;
    std::vector<api::FfiBlockMarkup> blocks;
    try {
        length = document.lenUtf16();
        if (length == 0) {
            return wholeText();
        }
        blocks = document.markup(0, length);
    } catch (const std::exception&) {
        return wholeText();
    }
    QStringList kept;
    for (const api::FfiBlockMarkup& block : blocks) {
        QString shown;
        try {
            const QString raw =
                QString::fromStdString(document.slice(block.utf16Start, block.utf16End));
            // The raw slice is needed for the length test in any case; it is printed only when a
            // line is very long, without its trailing newlines.
            shown = hasVeryLongLine(raw) ? trimmingTrailingNewlines(raw)
                                         : QString::fromStdString(block.text);
        } catch (const std::exception&) {
            // A block that cannot be read is left out, and the others still print.
            continue;
        }
        if (!shown.isEmpty()) {
            kept.append(std::move(shown));
        }
    }
    // This also covers a document whose blocks all have an empty display text.
    return kept.isEmpty() ? wholeText() : kept.join(QStringLiteral("\n\n"));
}

} // namespace quillet::app
