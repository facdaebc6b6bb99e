// The active document taken outside the application: its HTML page written
// to a file the user picks, and the plain text that printing lays out.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

class DocumentTab;
class FilePanels;
class Workspace;

// The page's suggested name: the file name with its extension replaced by
// "html" ("notes.md" -> "notes.html", "README" -> "README.html").
QString exportedHTMLName(const QString& fileName);

// Writes the bytes to the local file atomically: a failed write leaves an
// existing file as it was. The error's description on failure.
std::optional<QString> writeBytes(QByteArrayView bytes, const QUrl& url);

// Writes the text's UTF-8 bytes, as writeBytes does.
std::optional<QString> writeUTF8(const QString& text, const QUrl& url);

// The core renders the page, the user picks where it goes, the page is
// written. Failures are logged and, with a workspace, shown as its alert; a
// written page is reported by its notice. A cancelled panel does nothing.
void exportHTML(const DocumentTab& tab, bool inlineAssets, FilePanels& panels,
                Workspace* workspace);

// What printing shows of the document: the core's display text of each block
// (no markers, no front matter or thematic breaks; the raw text of a block
// with a very long line), separated by an empty line;
// the full text when the blocks give nothing; empty when that fails too.
QString printableText(api::FfiDocumentProtocol& document);

} // namespace quillet::app
