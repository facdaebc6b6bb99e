/*
 * Keeps a tab's cached state in step with its core document. After an edit, syncAfterEdit compares
 * revisions, and a new one starts two debounced reads, of the outline and of the statistics.
 * refreshToc then patches the present outline with the changes the core reports, or replaces it
 * whole, and keeps the expanded ids fitting it. State reads go through quietly and come back as
 * optionals, so a failed read falls back to a default or to the value already held. A tab built
 * from an opener has no document until open() runs, and until then the refreshes return early.
 */
#include "document/DocumentTab.h"

#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "support/CoreCalls.h"
#include "support/Log.h"

#include <QFile>
#include <sys/stat.h>

namespace quillet::app {
namespace {

// remove() tells whether the value was there, so its result alone decides: a present value is now
// gone, an absent one gets inserted.
template <class T> void toggleMember(QSet<T>& set, const T& value) {
    if (!set.remove(value)) {
        set.insert(value);
    }
}

} // namespace

// Members are initialised in the order they are declared: m_document must stay declared before
// m_preview, or the preview would be made over a pointer not yet constructed. m_fileStamp stays
// empty here until noteFileStamp() is called.
DocumentTab::DocumentTab(QUrl url, std::shared_ptr<api::FfiDocumentProtocol> document,
                         bool isReadOnly, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_url(std::move(url)),
      m_document(std::move(document)), m_scheduler(scheduler),
      m_preview(new PreviewModel(m_document, this)), m_isReadOnly(isReadOnly),
      m_tocRefresh(scheduler, this, tocRefreshDelay),
      m_statsRefresh(scheduler, this, statsRefreshDelay) {
    readDocument();
}

DocumentTab::DocumentTab(QUrl url, Opener opener, bool isReadOnly, Scheduler& scheduler,
                         QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_url(std::move(url)),
      m_opener(std::move(opener)), m_scheduler(scheduler), m_isReadOnly(isReadOnly),
      m_tocRefresh(scheduler, this, tocRefreshDelay),
      m_statsRefresh(scheduler, this, statsRefreshDelay) {}

void DocumentTab::open() {
    if (m_document) {
        return;
    }
    // Held in a local first: when the opener throws, no member has changed, so the tab stays
    // unopened, keeps its opener and can try again on the next call.
    std::shared_ptr<api::FfiDocumentProtocol> document = m_opener(filePath());
    m_document = std::move(document);
    // Frees whatever the opener captured. It is not needed again, since m_document now makes later
    // calls return at the top.
    m_opener = nullptr;
    m_preview = new PreviewModel(m_document, this);
    noteFileStamp();
    readDocument();
    refreshToc();
}

void DocumentTab::readDocument() {
    m_isDirty = quietly([&] { return m_document->isDirty(); }).value_or(false);
    m_revision = quietly([&] { return m_document->revision(); }).value_or(1);
    m_encoding =
        quietly([&] { return m_document->encoding(); }).value_or(api::FfiDocumentEncoding::utf8);
    m_lineEnding =
        quietly([&] { return m_document->lineEnding(); }).value_or(api::FfiLineEnding::lf);
    refreshStats();
    refreshCursorPosition();
}

bool DocumentTab::adoptForm(api::FfiDocumentEncoding encoding, api::FfiLineEnding lineEnding) {
    // The cached form changes only after the core has accepted it, so a refusal or a failed call
    // leaves the tab describing the form it had.
    if (!quietly([&] { return document()->adoptForm(encoding, lineEnding); }).value_or(false)) {
        return false;
    }
    m_encoding = encoding;
    m_lineEnding = lineEnding;
    emit formChanged();
    return true;
}

DocumentTab::~DocumentTab() = default;

void DocumentTab::toggleTocExpanded(const QString& id) {
    toggleMember(m_tocExpanded, id);
    emit tocExpandedChanged();
}

void DocumentTab::toggleFold(std::uint64_t blockId) {
    // The set changes before hurryTocRefresh() runs, because the new delay is chosen from whether
    // any fold exists.
    toggleMember(m_foldedHeadings, blockId);
    emit foldedHeadingsChanged();
    hurryTocRefresh();
}

void DocumentTab::hurryTocRefresh() {
    // Only a pending refresh on the long delay is restarted. With a first fold in an outline of
    // 2500 headings, a wait of 1000 ms becomes one of 32 ms; a refresh already on the short delay
    // keeps its time.
    if (m_tocRefresh.isPending() && m_tocRefresh.delay() != tocRefreshDelay) {
        scheduleTocRefresh();
    }
}

std::optional<FileStamp> FileStamp::of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    // Seconds are widened to 64 bits before the multiplication, then joined with the nanoseconds:
    // 1 s and 500 ns give 1000000500.
    return FileStamp{.modified =
                         std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     .size = std::uintmax_t(st.st_size),
                     .device = std::uint64_t(st.st_dev),
                     .inode = std::uint64_t(st.st_ino),
                     .isLink = S_ISLNK(st.st_mode)};
}

void DocumentTab::markMatchesFile() {
    if (!m_document) {
        return; // unopened: it is the file
    }
    // The buffer took the file as it is now.
    noteFileStamp();
    // The core's own dirty flag is not touched; syncAfterEdit() weighs it against this revision.
    // Marked at revision 7, the tab is clean while the revision is 7, and at revision 8 it follows
    // the core's flag again. The fallback is the same as in syncAfterEdit(), so the two still
    // compare equal when the reads fail.
    m_fileRevision = quietly([&] { return m_document->revision(); }).value_or(m_revision);
    syncAfterEdit();
}

void DocumentTab::syncAfterEdit() {
    if (!m_document) {
        return; // read when it opens
    }
    const std::uint64_t revision =
        quietly([&] { return m_document->revision(); }).value_or(m_revision);
    // A failed read keeps the old flag. An empty m_fileRevision differs from every revision, so
    // without markMatchesFile() the core's flag decides alone.
    if (const auto dirty = quietly([&] { return m_document->isDirty(); })) {
        assignIfChanged(m_isDirty, *dirty && m_fileRevision != revision, this,
                        &DocumentTab::isDirtyChanged);
    }
    // Comes after the dirty flag, which markMatchesFile() can change without a new revision.
    if (revision == m_revision) {
        return;
    }
    assignIfChanged(m_revision, revision, this, &DocumentTab::revisionChanged);
    scheduleTocRefresh();
    scheduleStatsRefresh();
    emit edited();
}

void DocumentTab::refreshToc() {
    // Read now, a read still scheduled would read the same.
    m_tocRefresh.cancel();
    if (!m_document) {
        return; // read when it opens
    }
    const std::optional<api::FfiTocChanges> changes =
        quietly([&] { return m_document->tocChanges(m_tocRead); });
    bool changed = false;
    // Moves, headings that came or went and new titles are taken in place;
    // anything else reads it whole.
    if (takesInPlace(changes)) {
        // Stored even when nothing changed, so the next request starts from this generation.
        m_tocRead = changes->generation;
        changed = !changes->shifts->empty() || !changes->retitled.empty() || changes->spliced;
        if (changed) {
            moveOutline(*changes);
        }
    } else {
        // The core's items live only until the outline is made of them.
        auto outline = [&] {
            const std::optional<std::vector<api::FfiTocItem>> items =
                quietly([&] { return m_document->toc(); });
            // Falls to 0 when either read failed. takesInPlace() refuses that, so the next refresh
            // reads the outline whole instead of patching one that may not match the generation.
            m_tocRead = changes && items ? changes->generation : 0;
            return std::make_shared<TocOutline>(items.value_or(std::vector<api::FfiTocItem>{}));
        }();
        changed = !(*outline == *m_outline);
        if (changed) {
            // Replaced only when the content differs: holders of the shared outline otherwise keep
            // the same object and get no tocChanged.
            m_outline = std::move(outline);
            emit tocChanged();
        }
    }
    raiseCounter(m_tocGeneration, this, &DocumentTab::tocGenerationChanged);
    // The ids stay valid while the outline stays the same.
    if (!changed || m_tocExpanded.isEmpty()) {
        return;
    }
    // Prunes a copy, so that setTocExpanded() sees a difference from the member and signals it.
    // Ids are only removed, which makes comparing the sizes enough.
    QSet<QString> valid = m_tocExpanded;
    valid.removeIf([this](const QString& id) { return !m_outline->find(id); });
    if (valid.size() != m_tocExpanded.size()) {
        setTocExpanded(std::move(valid));
    }
}

bool DocumentTab::takesInPlace(const std::optional<api::FfiTocChanges>& changes) const {
    // Each condition guards the next: there must be an outline read before, a successful answer
    // and a list of shifts, even an empty one. The outline must then accept both the splice and
    // the titles, because moveOutline() applies them without asking again.
    return m_tocRead != 0 && changes && changes->shifts &&
           (!changes->spliced || m_outline->takesSplice(*changes->spliced)) &&
           m_outline->takesTitles(changes->retitled);
}

void DocumentTab::moveOutline(const api::FfiTocChanges& changes) {
    const std::vector<api::FfiTocShift>& shifts = *changes.shifts;
    // The expanded ids name their headings' offsets: they follow the headings
    // as they move, the rows' expansion staying as the user left it.
    std::vector<TocOutline::Index> expanded;
    expanded.reserve(std::size_t(m_tocExpanded.size()));
    for (const QString& id : std::as_const(m_tocExpanded)) {
        // Looked up before any shift is applied; afterwards an old id could miss its heading. The
        // indexes found here carry the expansion across the changes.
        if (const auto heading = m_outline->find(id)) {
            expanded.push_back(*heading);
        }
    }
    std::optional<TocOutline::Splice> splice;
    if (changes.spliced) {
        splice = TocOutline::Splice{.first = TocOutline::Index(changes.spliced->first),
                                    .removed = std::uint32_t(changes.spliced->removed),
                                    .inserted = std::uint32_t(changes.spliced->headings.size())};
        emit tocAboutToSplice(*splice);
    }
    // The order matters: shifts, then the splice, then the titles, whose indexes count the
    // headings as they are numbered after the splice.
    m_outline->appendShifts(shifts);
    if (changes.spliced) {
        m_outline->splice(*changes.spliced);
    }
    m_outline->retitle(changes.retitled);
    QSet<QString> moved;
    moved.reserve(qsizetype(expanded.size()));
    for (const TocOutline::Index heading : expanded) {
        // A splice can renumber a heading or remove it; for a removed one there is no index, and
        // its id is not carried over.
        if (const std::optional<TocOutline::Index> now =
                splice ? splice->after(heading) : heading) {
            moved.insert(m_outline->id(*now));
        }
    }
    // The same headings expanded: what the outline shows is unchanged. Ids
    // that named no heading are dropped as any change to the set is.
    const bool same = moved.size() == m_tocExpanded.size();
    // Stored without tocExpandedChanged and before the outline's signals, so their listeners
    // already find ids that fit the moved outline. With three ids expanded and one heading
    // removed, two remain, and the set is instead assigned with its signal at the end.
    if (same) {
        m_tocExpanded = std::move(moved);
    }
    std::vector<TocOutline::Index> retitled;
    retitled.reserve(changes.retitled.size());
    for (const api::FfiTocTitle& title : changes.retitled) {
        retitled.push_back(TocOutline::Index(title.index));
    }
    if (splice) {
        emit tocSpliced(*splice, retitled);
    } else {
        if (!shifts.empty()) {
            emit tocMoved(shifts);
        }
        if (!retitled.empty()) {
            emit tocRetitled(retitled);
        }
    }
    if (!same) {
        setTocExpanded(std::move(moved));
    }
}

void DocumentTab::scheduleTocRefresh() {
    const bool followsSections = m_focusModeEnabled || !m_foldedHeadings.isEmpty();
    bool waits = m_outline->headingCount() >= longTocHeadings && !followsSections;
    if (waits && m_tocRead != 0 && m_document) {
        // Moves and new titles are applied in place: no reason to wait for a
        // pause.
        waits = !takesInPlace(quietly([&] { return m_document->tocChanges(m_tocRead); }));
    }
    // Set before the restart, which is to count with the delay chosen for this request.
    m_tocRefresh.setDelay(waits ? longTocRefreshDelay : tocRefreshDelay);
    m_tocRefresh.restart([this] { refreshToc(); });
}

void DocumentTab::refreshStats() {
    if (!m_document) {
        return; // read when it opens
    }
    const auto stats = quietly([&] { return m_document->lineStats(); });
    // The last notice and word count stay rather than dropping to zero; refreshCursorPosition()
    // treats a failed read the same way.
    if (!stats) {
        return;
    }
    assignIfChanged(m_needsLongLineNotice, stats->needsLongLineNotice, this,
                    &DocumentTab::needsLongLineNoticeChanged);
    assignIfChanged(m_wordCount, stats->wordCount, this, &DocumentTab::wordCountChanged);
}

void DocumentTab::scheduleStatsRefresh() {
    m_statsRefresh.restart([this] { refreshStats(); });
}

void DocumentTab::refreshCursorPosition() {
    if (!m_document) {
        return; // read when it opens
    }
    const auto position = quietly([&] { return m_document->positionAt(m_cursorOffset); });
    if (!position) {
        return;
    }
    assignIfChanged(m_cursorLine, position->line, this, &DocumentTab::cursorLineChanged);
    assignIfChanged(m_cursorColumn, position->column, this, &DocumentTab::cursorColumnChanged);
}

void DocumentTab::applyExternalEdits(const std::vector<api::FfiReplacement>& replacements) {
    document()->applyEdits(replacements);
    syncAfterEdit();
    // Cancels the refresh syncAfterEdit() may just have scheduled and reads at once, so the
    // outline fits the new text before externalEditID makes the editor take it.
    refreshToc();
    raiseExternalEditID();
}

void DocumentTab::applyAsUserEdit(const std::vector<api::FfiReplacement>& replacements) {
    // Without this an empty list would still raise externalEditID and make the editor read its
    // text again.
    if (replacements.empty()) {
        return;
    }
    if (m_pendingEdits) {
        // The editor changes its own text and sends the edits on, so externalEditID is not raised
        // for them here.
        m_pendingEdits->applyAsOneEdit(replacements);
        return;
    }
    applyExternalEdits(replacements);
}

bool DocumentTab::toggleCheckbox(std::uint64_t offset) {
    try {
        // Inside the try, since opening can throw: a file that cannot be opened is logged and
        // returns false like any other failure.
        open();
        // The core plans on its own text: it must hold what the editor shows.
        flushPendingEdits();
        const api::FfiEditSettings settings =
            editSettings(*m_document, m_smartEditingEnabled, 2, api::FfiBulletStyle::dash);
        const api::FfiEditPlan plan =
            m_document->planCommand(api::FfiEditCommand::toggleCheckbox{}, offset, offset, offset,
                                    settings, emptyEditHints());
        if (plan.replacements.empty()) {
            return false;
        }
        if (m_pendingEdits) {
            // Through the editor, so that undo takes the click back.
            m_pendingEdits->applyAsOneEdit(plan.replacements);
            return true;
        }
        m_document->applyEdits(plan.replacements);
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"checkbox toggle", error);
        return false;
    }
    // Reached only when no editor holds the tab. The outline is left to the debounced refresh,
    // unlike in applyExternalEdits().
    syncAfterEdit();
    raiseExternalEditID();
    return true;
}

void DocumentTab::requestJump(std::uint64_t offset) {
    // The fresh id makes two jumps to the same offset unequal, so the second is signalled too.
    const TocJump jump{QUuid::createUuid(), offset};
    setPendingJump(jump);
    // Never cancelled: a newer jump is protected by the id check instead.
    m_scheduler.schedule(this, jumpClearDelay, [this, id = jump.id] {
        // With jumps at 0 ms and 100 ms, the first timer fires at 150 ms, finds the second jump's
        // id and leaves it; the second timer clears it at 250 ms.
        if (m_pendingJump && m_pendingJump->id == id) {
            setPendingJump(std::nullopt);
        }
    });
}

std::optional<TocNode> DocumentTab::currentTocItem() const {
    // Answers from the outline as last refreshed, so between an edit and its refresh the caret is
    // matched against the earlier headings.
    const std::optional<TocOutline::Index> current = m_outline->at(m_cursorOffset);
    if (!current) {
        return std::nullopt;
    }
    return m_outline->heading(*current);
}

} // namespace quillet::app
