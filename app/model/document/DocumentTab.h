// The model of one open file in a window: the core document and the state the
// views show of it (dirty flag, revision, outline, statistics, caret line and
// column), the tab's view state, and the one-shot requests the panes
// exchange (outline jumps, scroll positions).
//
// Every observed property signals only on a real change; the counters
// (tocGeneration, externalEditID) signal on every write. id never changes,
// nor do document, encoding and lineEnding once the document is open.
//
// A tab restored from the last session opens its document only when it is
// first needed (shown, saved, edited from outside): until then it is its
// file's name and positions, clean, with no edits.
#pragma once

#include "api/types.h"
#include "document/PreviewModel.h"
#include "document/ScrollSync.h"
#include "document/TocNode.h"
#include "document/TocOutline.h"
#include "settings/ViewMode.h"
#include "support/Observable.h"
#include "support/Scheduler.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::api {
class FfiDocumentProtocol;
}

namespace quillet::app {

// The edits an editor of the tab holds back and sends to the core a turn
// later. The editor sets itself on the tab and takes itself off when it goes.
class PendingEdits {
public:
    // Sends the held edits to the core.
    virtual void flush() = 0;
    // Before a save: sends them and makes sure the core has the editor's text.
    virtual void flushBeforeSave() = 0;
    // Makes the replacements (UTF-16 ranges of the core's text, apart) in the
    // editor's text as one step of its undo, and sends them on.
    virtual void applyAsOneEdit(const std::vector<api::FfiReplacement>& replacements) = 0;
    // How many steps the editor's undo can take back.
    virtual int undoSteps() const { return 0; }

protected:
    ~PendingEdits() = default;
};

// What tells a file's version on disk apart cheaply: which file the name
// holds (device, inode, a symbolic link or not), its modification time and
// size. Read without following a link at the name: a tab's path is resolved
// when it opens, so a link there is something put in the file's place.
struct FileStamp {
    std::int64_t modified = 0; // nanoseconds since 1970 (the system clock)
    std::uintmax_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isLink = false;

    bool operator==(const FileStamp&) const = default;
    // Nothing when nothing is at the path or it cannot be read.
    static std::optional<FileStamp> of(const QString& path);
};

// How the tab's file on disk compares with the version the tab last read
// or wrote.
enum class DiskState {
    matches,
    changed, // another program wrote or replaced it
    gone,    // deleted or moved away
};

// A request to show an offset, performed once by each pane (by id).
struct TocJump {
    QUuid id;
    std::uint64_t offset = 0;

    bool operator==(const TocJump&) const = default;
};

class DocumentTab : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tocRefreshDelay{32};
    // An outline of this many headings or more costs milliseconds to read
    // and show again, so when the core reports more than moved offsets its
    // refresh waits for a pause in typing instead: once per burst of keys
    // rather than after each one. Moves are applied in place, cheaply, after
    // the short wait. Folds and focus mode follow the sections exactly, so
    // with either the short wait stays.
    static constexpr std::size_t longTocHeadings = 2000;
    static constexpr std::chrono::milliseconds longTocRefreshDelay{1000};
    static constexpr std::chrono::milliseconds statsRefreshDelay{400};
    static constexpr std::chrono::milliseconds jumpClearDelay{150};

    // Reads the dirty flag, revision, encoding and line ending (not dirty,
    // 1, UTF-8 and LF when a read fails), then the statistics and the caret
    // position. The outline is left to the creator (refreshToc()).
    DocumentTab(QUrl url, std::shared_ptr<api::FfiDocumentProtocol> document, bool isReadOnly,
                Scheduler& scheduler, QObject* parent = nullptr);
    // Opens the document when it is first needed (see open()), throwing the
    // core's error when the file cannot be opened.
    // It is given the tab's path at that time.
    using Opener = std::function<std::shared_ptr<api::FfiDocumentProtocol>(const QString& path)>;
    DocumentTab(QUrl url, Opener opener, bool isReadOnly, Scheduler& scheduler,
                QObject* parent = nullptr);
    ~DocumentTab() override;

    QUuid id() const { return m_id; }
    // Whether the document is open; a restored tab opens it on first need.
    bool isOpen() const { return m_document != nullptr; }
    // Opens the document now, when it is not yet, takes the file's stamp
    // and reads it as the first constructor does, outline included. Throws
    // the core's error when it cannot be opened (and stays unopened).
    void open();
    // Opened on first use (which may throw as open() does).
    const std::shared_ptr<api::FfiDocumentProtocol>& document() const {
        const_cast<DocumentTab*>(this)->open();
        return m_document;
    }
    // The tab's preview, owned by the tab, over the same document.
    PreviewModel& preview() const {
        const_cast<DocumentTab*>(this)->open();
        return *m_preview;
    }
    api::FfiDocumentEncoding encoding() const { return m_encoding; }
    api::FfiLineEnding lineEnding() const { return m_lineEnding; }
    // For a tab that holds no text (its file was emptied): its saves write
    // the form given, the one text put back into it was read in. False, and
    // nothing changed, while it holds text.
    bool adoptForm(api::FfiDocumentEncoding encoding, api::FfiLineEnding lineEnding);

    const QUrl& url() const { return m_url; }
    void setUrl(QUrl url) {
        assignIfChanged(m_url, std::move(url), this, &DocumentTab::urlChanged);
    }
    // The local path of url.
    QString filePath() const { return m_url.toLocalFile(); }

    // State read from the core: dirty unless saved or, since markMatchesFile,
    // not edited.
    bool isDirty() const { return m_isDirty; }
    // The buffer was found equal to its file (the core still counts it as
    // edited): clean until the next edit.
    void markMatchesFile();
    // The file as this tab last read or wrote it; a save checks the disk
    // still matches.
    const std::optional<FileStamp>& fileStamp() const { return m_fileStamp; }
    // Takes the file as it is now (or as a save just left it) for the tab's
    // own version: it matches.
    void noteFileStamp() { noteFileStamp(FileStamp::of(filePath())); }
    void noteFileStamp(std::optional<FileStamp> stamp) {
        m_fileStamp = stamp;
        setDiskState(DiskState::matches);
    }
    // As the window last looked at the disk (matches until then).
    DiskState diskState() const { return m_diskState; }
    void setDiskState(DiskState state) {
        assignIfChanged(m_diskState, state, this, &DocumentTab::diskStateChanged);
    }
    std::uint64_t revision() const { return m_revision; }
    // The outline as of the last refresh, with the moves since kept pending
    // in it; the sidebar shares it. A refresh that reads it whole puts a new
    // one in its place.
    const TocOutline& outline() const { return *m_outline; }
    SharedTocOutline sharedOutline() const { return m_outline; }
    // The core's generation of the outline; 0 when none was read.
    std::uint64_t tocCoreGeneration() const { return m_tocRead; }
    // Raised by every outline refresh, changed or not.
    int tocGeneration() const { return m_tocGeneration; }
    bool needsLongLineNotice() const { return m_needsLongLineNotice; }
    std::uint64_t wordCount() const { return m_wordCount; }
    std::uint64_t cursorLine() const { return m_cursorLine; }
    std::uint64_t cursorColumn() const { return m_cursorColumn; }

    // Caret and scroll position, written by the editor and the session.
    std::uint64_t cursorOffset() const { return m_cursorOffset; }
    void setCursorOffset(std::uint64_t offset) {
        assignIfChanged(m_cursorOffset, offset, this, &DocumentTab::cursorOffsetChanged);
    }
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset) {
        assignIfChanged(m_scrollOffset, offset, this, &DocumentTab::scrollOffsetChanged);
    }
    // The text the editor showed at its top at a scroll offset. The editor
    // lays lines out lazily and wraps them at its width, so a new editor
    // finds the same text by this offset rather than by points; it holds
    // while scrollOffset is still the one it was noted with.
    struct EditorTop {
        double scrollOffset = 0;
        std::uint64_t offset = 0;

        bool operator==(const EditorTop&) const = default;
    };
    const std::optional<EditorTop>& editorTop() const { return m_editorTop; }
    void setEditorTop(std::optional<EditorTop> top) { m_editorTop = top; }

    // Outline nodes shown expanded (TocNode ids) and folded headings (block ids).
    const QSet<QString>& tocExpanded() const { return m_tocExpanded; }
    void setTocExpanded(QSet<QString> ids) {
        assignIfChanged(m_tocExpanded, std::move(ids), this, &DocumentTab::tocExpandedChanged);
    }
    void toggleTocExpanded(const QString& id);
    const QSet<std::uint64_t>& foldedHeadings() const { return m_foldedHeadings; }
    void setFoldedHeadings(QSet<std::uint64_t> blockIds) {
        if (assignIfChanged(m_foldedHeadings, std::move(blockIds), this,
                            &DocumentTab::foldedHeadingsChanged)) {
            hurryTocRefresh();
        }
    }
    void toggleFold(std::uint64_t blockId);

    bool focusModeEnabled() const { return m_focusModeEnabled; }
    void setFocusModeEnabled(bool enabled) {
        assignIfChanged(m_focusModeEnabled, enabled, this, &DocumentTab::focusModeEnabledChanged);
    }
    ViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ViewMode mode) {
        assignIfChanged(m_viewMode, mode, this, &DocumentTab::viewModeChanged);
    }
    // The mode to return to when the hidden editor is shown again.
    std::optional<ViewMode> modeBeforeEditorHidden() const { return m_modeBeforeEditorHidden; }
    void setModeBeforeEditorHidden(std::optional<ViewMode> mode) {
        m_modeBeforeEditorHidden = mode;
    }
    bool isReadOnly() const { return m_isReadOnly; }
    void setReadOnly(bool readOnly) {
        assignIfChanged(m_isReadOnly, readOnly, this, &DocumentTab::isReadOnlyChanged);
    }
    bool smartEditingEnabled() const { return m_smartEditingEnabled; }
    void setSmartEditingEnabled(bool enabled) {
        assignIfChanged(m_smartEditingEnabled, enabled, this,
                        &DocumentTab::smartEditingEnabledChanged);
    }
    // The words the spelling leaves alone in this document while it is open
    // ("Ignore Spelling").
    const QSet<QString>& ignoredSpellings() const { return m_ignoredSpellings; }
    void ignoreSpelling(const QString& word) {
        if (!m_ignoredSpellings.contains(word)) {
            m_ignoredSpellings.insert(word);
            emit ignoredSpellingsChanged();
        }
    }
    const std::optional<QString>& lastFenceLanguage() const { return m_lastFenceLanguage; }
    void setLastFenceLanguage(std::optional<QString> language) {
        m_lastFenceLanguage = std::move(language);
    }

    // Raised whenever the core's text changed outside the editor, which then
    // reads the core's text again.
    int externalEditID() const { return m_externalEditID; }
    void raiseExternalEditID() {
        raiseCounter(m_externalEditID, this, &DocumentTab::externalEditIDChanged);
    }

    // The editor's held edits; null without an editor. The tab does not own it.
    PendingEdits* pendingEdits() const { return m_pendingEdits; }
    void setPendingEdits(PendingEdits* edits) { m_pendingEdits = edits; }
    // The workspace runs it before switching away from the tab or closing it.
    // How many steps the undo of the tab's editor can take back (none
    // without an editor).
    int undoSteps() const { return m_pendingEdits ? m_pendingEdits->undoSteps() : 0; }
    void flushPendingEdits() const {
        if (m_pendingEdits) {
            m_pendingEdits->flush();
        }
    }
    // Run before every save.
    void flushBeforeSave() const {
        if (m_pendingEdits) {
            m_pendingEdits->flushBeforeSave();
        }
    }

    const std::optional<TocJump>& pendingJump() const { return m_pendingJump; }
    // The latest position one pane published for the other.
    const std::optional<ScrollSyncRequest>& scrollSyncRequest() const {
        return m_scrollSyncRequest;
    }
    void setScrollSyncRequest(std::optional<ScrollSyncRequest> request) {
        assignIfChanged(m_scrollSyncRequest, std::move(request), this,
                        &DocumentTab::scrollSyncRequestChanged);
    }
    // Start of the first block at the top of the preview while it shows alone.
    std::optional<std::uint64_t> previewTopOffset() const { return m_previewTopOffset; }
    void setPreviewTopOffset(std::optional<std::uint64_t> offset) {
        assignIfChanged(m_previewTopOffset, offset, this, &DocumentTab::previewTopOffsetChanged);
    }

    // After edits reached the core: reads the dirty flag and the revision;
    // only a new revision schedules the outline and statistics refreshes and
    // signals edited.
    void syncAfterEdit();
    // Reads the outline (empty when that fails), or only moves its offsets
    // when the core reports nothing else changed since the last read; raises
    // tocGeneration and drops expanded ids that no longer name a node.
    void refreshToc();
    // The outline refresh, 32 ms after the last request (a long outline's
    // after a pause, see longTocHeadings).
    void scheduleTocRefresh();
    void refreshStats();
    // The statistics refresh, 0.4 s after the last request.
    void scheduleStatsRefresh();
    bool isTocRefreshPending() const { return m_tocRefresh.isPending(); }
    bool isStatsRefreshPending() const { return m_statsRefresh.isPending(); }
    // Reads the caret's line and column at cursorOffset.
    void refreshCursorPosition();

    // Applies planned replacements to the document outside the editor, in
    // one call, then reads the tab again (dirty flag, revision, outline) and
    // raises externalEditID so the editor takes the document's text. Throws
    // the core's error, and then nothing changed.
    void applyExternalEdits(const std::vector<api::FfiReplacement>& replacements);
    // Makes replacements as an edit of the user's: through the editor as one
    // step of its undo while one shows the tab, else to the document at once.
    // The tab turns dirty; its file keeps its text until it is saved. Throws
    // the core's error of the direct path.
    void applyAsUserEdit(const std::vector<api::FfiReplacement>& replacements);

    // Toggles the task box of the list item at the offset through a core plan,
    // as one step of the editor's undo while one shows the tab; true when the
    // text changed. A failure is logged and returns false.
    bool toggleCheckbox(std::uint64_t offset);

    // Publishes a jump to the offset and clears it 0.15 s later unless a
    // newer jump replaced it.
    void requestJump(std::uint64_t offset);

    // The outline node of the section holding the caret.
    std::optional<TocNode> currentTocItem() const;

signals:
    void urlChanged();
    void isDirtyChanged();
    void revisionChanged();
    // The outline was read anew.
    void tocChanged();
    // Only the outline's offsets moved, by the shifts in turn (outline()
    // holds them already); node ids after the first shifted offset changed.
    void tocMoved(const std::vector<api::FfiTocShift>& shifts);
    // Headings typed into took new titles in place (outline() holds them),
    // the same headings in the same shape; a moved offset moved the ids
    // under it. Follows tocMoved when both came together.
    void tocRetitled(const std::vector<TocOutline::Index>& headings);
    // Headings are about to come or go in outline(), in place: tocSpliced
    // follows at once.
    void tocAboutToSplice(const TocOutline::Splice& splice);
    // Headings came or went in place (outline() holds them), and the
    // retitled headings, numbered now, took new titles; the outline moved
    // by the shifts first. Comes instead of tocMoved and tocRetitled.
    void tocSpliced(const TocOutline::Splice& splice,
                    const std::vector<TocOutline::Index>& retitled);
    void tocGenerationChanged();
    void needsLongLineNoticeChanged();
    void wordCountChanged();
    void cursorLineChanged();
    void cursorColumnChanged();
    void cursorOffsetChanged();
    void scrollOffsetChanged();
    void tocExpandedChanged();
    void foldedHeadingsChanged();
    void focusModeEnabledChanged();
    void viewModeChanged();
    void isReadOnlyChanged();
    // The encoding or usual line ending changed (adoptForm).
    void formChanged();
    void diskStateChanged();
    void smartEditingEnabledChanged();
    void ignoredSpellingsChanged();
    void externalEditIDChanged();
    void pendingJumpChanged();
    void scrollSyncRequestChanged();
    void previewTopOffsetChanged();
    // An edit changed the revision (the workspace's autosave listens).
    void edited();

private:
    void setPendingJump(std::optional<TocJump> jump) {
        assignIfChanged(m_pendingJump, std::move(jump), this, &DocumentTab::pendingJumpChanged);
    }

    // Reads what the tab shows of a newly opened document.
    void readDocument();
    // Whether moveOutline() can take the changes in place.
    bool takesInPlace(const std::optional<api::FfiTocChanges>& changes) const;
    // Takes in moves of the outline's headings (typing before them), the
    // headings that came or went and the new titles of headings typed into
    // (as the outline takes them); the expanded ids follow their headings.
    void moveOutline(const api::FfiTocChanges& changes);
    // Folds are made from the outline as it describes the text: one made
    // while the outline waits to be read after an edit shows once it is
    // read, which then no longer waits for a pause in typing.
    void hurryTocRefresh();

    const QUuid m_id;
    QUrl m_url;
    std::shared_ptr<api::FfiDocumentProtocol> m_document;
    Opener m_opener;
    Scheduler& m_scheduler;
    // Made with the document, over it.
    PreviewModel* m_preview = nullptr;
    bool m_isDirty = false;
    // The revision that equals the file, from markMatchesFile.
    std::optional<std::uint64_t> m_fileRevision;
    std::optional<FileStamp> m_fileStamp;
    DiskState m_diskState = DiskState::matches;
    std::uint64_t m_cursorOffset = 0;
    double m_scrollOffset = 0;
    std::optional<EditorTop> m_editorTop;
    // Moves since the last read stay pending in it: typing before headings
    // costs the moves, not the outline's length.
    std::shared_ptr<TocOutline> m_outline = std::make_shared<TocOutline>();
    std::uint64_t m_tocRead = 0;
    int m_tocGeneration = 0;
    QSet<QString> m_tocExpanded;
    QSet<std::uint64_t> m_foldedHeadings;
    bool m_focusModeEnabled = false;
    std::uint64_t m_revision = 1;
    ViewMode m_viewMode = ViewMode::split;
    std::optional<ViewMode> m_modeBeforeEditorHidden;
    bool m_isReadOnly;
    bool m_smartEditingEnabled = true;
    std::optional<QString> m_lastFenceLanguage;
    QSet<QString> m_ignoredSpellings;
    int m_externalEditID = 0;
    bool m_needsLongLineNotice = false;
    std::uint64_t m_wordCount = 0;
    std::uint64_t m_cursorLine = 1;
    std::uint64_t m_cursorColumn = 1;
    api::FfiDocumentEncoding m_encoding = api::FfiDocumentEncoding::utf8;
    api::FfiLineEnding m_lineEnding = api::FfiLineEnding::lf;
    std::optional<TocJump> m_pendingJump;
    std::optional<ScrollSyncRequest> m_scrollSyncRequest;
    std::optional<std::uint64_t> m_previewTopOffset;
    PendingEdits* m_pendingEdits = nullptr;
    Debouncer m_tocRefresh;
    Debouncer m_statsRefresh;
};

} // namespace quillet::app
