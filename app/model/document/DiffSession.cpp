/*
 * Compares a tab's document with a target, either a given text or the tab's file on disk, and puts
 * hunks of the target back into the document. compute reads the target into m_targetText and
 * derives m_hunks from it; restore plans its edit against that stored text, applies it to the tab
 * and computes again. So compute has to run before restore. Failures end up in m_error instead of
 * leaving these methods as exceptions, and replacing a tab with unsaved changes waits for a
 * confirmation.
 */
#include "document/DiffSession.h"

#include "client/protocols.h"
#include "support/Log.h"
#include "support/Observable.h"
#include "support/UserMessage.h"

#include <QFile>
#include <QStringDecoder>

namespace quillet::app {
namespace {

[[noreturn]] void throwIo(const QString& message) {
    throw api::FfiError{api::FfiError::Io{message.toStdString()}};
}

// The file's text as UTF-8, decoded from the document's own encoding, so a
// UTF-16 document compares with its file as well. Bytes that do not decode
// are a failure to read the file, as in the core.
std::string readFileText(const QString& path, api::FfiDocumentEncoding encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throwIo(path + QStringLiteral(": ") + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll can return part of the file when reading fails, so the error is checked before the
    // bytes are used.
    if (file.error() != QFileDevice::NoError) {
        throwIo(path + QStringLiteral(": ") + file.errorString());
    }
    // UTF-8 stands for every encoding other than the two UTF-16 forms.
    QStringConverter::Encoding decoding = QStringConverter::Utf8;
    QString name = QStringLiteral("UTF-8");
    if (encoding == api::FfiDocumentEncoding::utf16Le) {
        decoding = QStringConverter::Utf16LE;
        name = QStringLiteral("UTF-16LE");
    } else if (encoding == api::FfiDocumentEncoding::utf16Be) {
        decoding = QStringConverter::Utf16BE;
        name = QStringLiteral("UTF-16BE");
    }
    // Stateless, so a sequence cut off at the end is an error too; a leading
    // byte-order mark is dropped.
    QStringDecoder decoder(decoding, QStringConverter::Flag::Stateless);
    // decode gives a lazy result, and converting it to QString does the work; with auto, hasError
    // would be asked before anything was decoded.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throwIo(path + QStringLiteral(": not valid ") + name + QStringLiteral(" text"));
    }
    return text.toStdString();
}

std::vector<DiffHunk> shownHunks(const std::vector<api::FfiDiffHunk>& hunks) {
    std::vector<DiffHunk> shown;
    shown.reserve(hunks.size());
    for (const api::FfiDiffHunk& hunk : hunks) {
        // The id is carried over because restore names hunks to the core by it. The reference
        // stays valid while the lines are filled, as nothing is added to shown until the next
        // round.
        DiffHunk& each = shown.emplace_back(DiffHunk{.id = hunk.id,
                                                     .oldStart = qint64(hunk.oldStart),
                                                     .oldCount = qint64(hunk.oldCount),
                                                     .newStart = qint64(hunk.newStart),
                                                     .newCount = qint64(hunk.newCount),
                                                     .lines = {}});
        each.lines.reserve(hunk.lines.size());
        for (const api::FfiDiffHunkLine& line : hunk.lines) {
            each.lines.push_back({diffLineKind(line.kind), QString::fromStdString(line.text)});
        }
    }
    return shown;
}

} // namespace

QString DiffSession::Target::label() const {
    if (const auto* text = std::get_if<Text>(&value)) {
        return text->title;
    }
    return QStringLiteral("disk");
}

DiffSession::DiffSession(QSharedPointer<DocumentTab> tab, Target target, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_tab(std::move(tab)),
      m_target(std::move(target)) {}

// A disk target is read anew on each call, so a later compute sees changes made to the file in
// between.
std::string DiffSession::readTargetText() const {
    if (const auto* text = std::get_if<Target::Text>(&m_target.value)) {
        return text->text;
    }
    return readFileText(m_tab->filePath(), m_tab->encoding());
}

void DiffSession::compute() {
    assignIfChanged(m_error, std::nullopt, this, &DiffSession::errorChanged);
    try {
        // The text must be stored before the diff, which reads m_targetText. If reading fails, the
        // earlier text stays there.
        assignIfChanged(m_targetText, readTargetText(), this, &DiffSession::targetTextChanged);
        assignIfChanged(m_hunks, shownHunks(m_tab->document()->diffWithText(m_targetText)), this,
                        &DiffSession::hunksChanged);
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"diff", error);
        // Old hunks are dropped on failure, so an empty list alone does not mean that the texts
        // are equal; m_error has to be looked at too.
        assignIfChanged(m_hunks, std::vector<DiffHunk>{}, this, &DiffSession::hunksChanged);
        assignIfChanged(m_error, userMessage(error), this, &DiffSession::errorChanged);
    }
}

bool DiffSession::restore(const std::vector<std::uint32_t>& hunkIDs) {
    try {
        // Uses the text from the last compute rather than reading the file again, so the ids are
        // matched with the target they were shown for.
        const api::FfiEditPlan plan = m_tab->document()->planRestoreHunks(m_targetText, hunkIDs);
        // An empty plan applies nothing, so the tab gets no user edit.
        if (!plan.replacements.empty()) {
            m_tab->applyAsUserEdit(plan.replacements);
        }
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"restore hunks", error);
        assignIfChanged(m_error, userMessage(error), this, &DiffSession::errorChanged);
        return false;
    }
    // Reads a disk target again, so if the file has changed meanwhile, the new differences appear
    // and the tab is not marked as matching.
    compute();
    // Back to the file's own text: nothing is left to save.
    if (std::holds_alternative<Target::Disk>(m_target.value) && m_hunks.empty() && !m_error) {
        m_tab->markMatchesFile();
    }
    // True means the edit step went through; a failure in the compute after it shows only in
    // m_error.
    return true;
}

bool DiffSession::replaceBuffer() {
    // With unsaved changes nothing is replaced yet: the pending flag asks the question, and
    // confirmReplaceBuffer or cancelReplaceBuffer ends it. False therefore means either that the
    // question is open or that the restore failed.
    if (m_tab->isDirty()) {
        assignIfChanged(m_replaceQuestionPending, true, this,
                        &DiffSession::replaceQuestionPendingChanged);
        return false;
    }
    return restore({});
}

bool DiffSession::confirmReplaceBuffer() {
    // Takes the question down first, so it is gone even when the restore fails.
    cancelReplaceBuffer();
    return restore({});
}

void DiffSession::cancelReplaceBuffer() {
    assignIfChanged(m_replaceQuestionPending, false, this,
                    &DiffSession::replaceQuestionPendingChanged);
}

} // namespace quillet::app
