// The recovery buffers of dirty tabs through their life, and the offers of
// an earlier run's buffers at the start.
#include "FakeRecoveryStore.h"
#include "WorkspaceHarness.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>
#include <functional>

using namespace std::chrono_literals;
using quillet::app::DocumentRecovery;
using quillet::app::FakeDocument;
using quillet::app::FakeRecoveryStore;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;

namespace {

constexpr auto writeDelay = DocumentRecovery::writeDelay;

struct Fixture {
    WorkspaceHarness h;
    std::shared_ptr<FakeRecoveryStore> store = std::make_shared<FakeRecoveryStore>();

    Fixture() {
        h.provider->prepareDocument = [](const QString& path, FakeDocument& document) {
            QFile file(path);
            document.keepText(file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                                             : std::string());
            // A save writes the text into its file.
            document.onSave = [&document, path, save = document.onSave] {
                save();
                QFile saved(path);
                QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
                saved.write(document.content.data(), qint64(document.content.size()));
            };
        };
        h.workspace.recovery().setStore(store);
        h.workspace.recovery().setClock([this] { return h.scheduler.now(); });
    }
    DocumentRecovery& recovery() { return h.workspace.recovery(); }
    // The tab's text replaced as the editor's edits reach the core.
    void type(const Workspace::TabPointer& tab, const std::string& text) const {
        h.document(tab)->content = text;
        h.edit(tab);
    }
    // The text kept for the tab, empty without a buffer.
    std::string kept(const Workspace::TabPointer& tab) {
        const std::optional<QString> id = recovery().bufferID(tab->id());
        return id && store->buffers.contains(*id) ? store->buffers.value(*id).text : std::string();
    }
    // A buffer an earlier run left for the file, written `age` after the
    // file was (before it when negative).
    QString leave(const QString& path, const std::string& text, std::chrono::milliseconds age) {
        const QString id = QStringLiteral("buffer-%1").arg(store->buffers.size() + 1);
        const QFileInfo file(path);
        const qint64 fileTime = file.exists() ? file.lastModified().toMSecsSinceEpoch()
                                              : QDateTime::currentMSecsSinceEpoch();
        store->buffers.insert(id, {path, text, fileTime + age.count()});
        return id;
    }
    QString noticeText() {
        const auto& notice = h.workspace.prompts().lastNotice();
        return notice ? notice->message : QString();
    }
    bool offerShows(const QString& name) {
        return noticeText().startsWith(QStringLiteral("Recovered unsaved changes to “") + name +
                                       QStringLiteral("”, kept "));
    }
    // The texts of every buffer, sorted.
    QStringList texts() const {
        QStringList all;
        for (const auto& buffer : std::as_const(store->buffers)) {
            all.append(QString::fromStdString(buffer.text));
        }
        all.sort();
        return all;
    }
    // As the notice bar runs it: a copy, since the answer takes the notice away.
    void answerRestore() {
        const auto action = h.workspace.prompts().lastNotice()->action;
        action();
    }
    void answerDiscard() {
        h.workspace.prompts().dismissNotice(h.workspace.prompts().lastNotice()->id);
    }
};

// A stand-in for the tab's editor: each batch of replacements it is given
// is one step of its undo, made in the document as the editor would send it.
struct UndoingEditor final : quillet::app::PendingEdits {
    const WorkspaceHarness& h;
    Workspace::TabPointer tab;
    // The text before each step, the last on top.
    std::vector<std::string> steps;

    UndoingEditor(const WorkspaceHarness& harness, Workspace::TabPointer of)
        : h(harness), tab(std::move(of)) {
        tab->setPendingEdits(this);
    }
    ~UndoingEditor() { tab->setPendingEdits(nullptr); }
    void flush() override {}
    void flushBeforeSave() override {}
    void applyAsOneEdit(const std::vector<quillet::api::FfiReplacement>& replacements) override {
        steps.push_back(h.document(tab)->content);
        h.document(tab)->applyEdits(replacements);
        tab->syncAfterEdit();
    }
    int undoSteps() const override { return int(steps.size()); }
    // Takes the last step back.
    void undo() {
        h.document(tab)->content = steps.back();
        steps.pop_back();
        h.edit(tab);
    }
};

// A stand-in for an editor holding keys not sent yet: a flush sends them.
struct UnsentKeys final : quillet::app::PendingEdits {
    const WorkspaceHarness& h;
    Workspace::TabPointer tab;
    std::string text; // the tab's text once they are sent

    UnsentKeys(const WorkspaceHarness& harness, Workspace::TabPointer of, std::string typed)
        : h(harness), tab(std::move(of)), text(std::move(typed)) {
        tab->setPendingEdits(this);
    }
    ~UnsentKeys() { tab->setPendingEdits(nullptr); }
    void flush() override {
        if (!text.empty()) {
            h.document(tab)->content = std::exchange(text, {});
            h.edit(tab);
        }
    }
    void flushBeforeSave() override { flush(); }
    void applyAsOneEdit(const std::vector<quillet::api::FfiReplacement>&) override {}
};

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DocumentRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void aDirtyTabsTextIsKeptOncePausedTypingAndRewrittenOnMore() {
        Fixture f;
        const auto tab = f.h.open("a.md");
        f.h.scheduler.advance(writeDelay * 3);
        QVERIFY(f.store->calls.isEmpty()); // clean: nothing to keep

        f.type(tab, "one");
        f.h.scheduler.advance(writeDelay / 2);
        f.type(tab, "one two");
        f.h.scheduler.advance(writeDelay - 1ms);
        QVERIFY(f.store->calls.isEmpty()); // typing never paused long enough
        QVERIFY(f.recovery().isWritePending(tab->id()));
        f.h.scheduler.advance(1ms);
        QCOMPARE(f.kept(tab), "one two");
        const QString id = *f.recovery().bufferID(tab->id());
        QCOMPARE(f.store->buffers.value(id).path, tab->filePath());

        f.type(tab, "one two three");
        f.h.scheduler.advance(writeDelay);
        QCOMPARE(f.kept(tab), "one two three");
        QCOMPARE(f.store->calls, (QStringList{"save " + id, "save " + id}));
        QCOMPARE(f.store->buffers.size(), 1);
        QCOMPARE(bytesOf(tab->filePath()), "# Title\n");
    }

    // The file's version a buffer names is the one the file still has
    // while nothing writes it: an offer of it says nothing of a change on
    // disk, and its restore compares nothing.
    void aBufferNamesTheVersionItsUnchangedFileStillHas() {
        Fixture f;
        const auto tab = f.h.open("a.md");
        f.type(tab, "one");
        f.h.scheduler.advance(writeDelay);
        const QString id = *f.recovery().bufferID(tab->id());
        QCOMPARE(f.store->buffers.value(id).readFrom,
                 quillet::app::FileVersion::of(tab->filePath()));
    }

    void theBufferGoesWhenTheTabIsSavedOrClosedWithoutItsChanges() {
        const QList<std::pair<const char*, std::function<void(Fixture&, Workspace::TabPointer)>>>
            endings{
                {"saved",
                 [](Fixture& f, auto tab) { QVERIFY(f.h.workspace.documents().save(tab)); }},
                {"closed, Don't Save",
                 [](Fixture& f, auto) {
                     f.h.workspace.documents().closeTab(0);
                     f.h.workspace.documents().resolvePendingClose(false);
                     QVERIFY(f.h.workspace.documents().tabs().isEmpty());
                 }},
                {"window closed, Don't Save",
                 [](Fixture& f, auto) {
                     QVERIFY(!f.h.workspace.documents().requestCloseWindow());
                     f.h.workspace.documents().resolvePendingClose(false);
                 }},
            };
        for (const auto& [name, end] : endings) {
            Fixture f;
            const auto tab = f.h.open("a.md");
            f.type(tab, "kept");
            f.h.scheduler.advance(writeDelay);
            QVERIFY2(f.store->buffers.size() == 1, name);
            // More typing waits to be written when the tab ends.
            f.type(tab, "kept and more");
            end(f, tab);
            f.h.scheduler.advance(writeDelay * 2);
            QVERIFY2(f.store->buffers.isEmpty(), name);
            QVERIFY2(f.store->calls.last().startsWith("discard "), name);
            QVERIFY2(!f.recovery().bufferID(tab->id()), name);
        }
    }

    void aTabSavedBeforeThePauseLeavesNoBuffer() {
        Fixture f;
        const auto clean = f.h.open("clean.md");
        const auto tab = f.h.open("a.md");
        f.type(tab, "typed");
        QVERIFY(f.h.workspace.documents().save(tab));
        f.h.scheduler.advance(writeDelay * 2);
        QVERIFY(f.store->calls.isEmpty());
        QVERIFY(!f.recovery().isWritePending(tab->id()));
        QVERIFY(!f.recovery().isWritePending(clean->id()));
    }

    void keepAllWritesEveryDirtyTabAtOnce() {
        Fixture f;
        const auto a = f.h.open("a.md");
        const auto clean = f.h.open("clean.md");
        const auto b = f.h.open("b.md");
        f.type(a, "first");
        f.h.scheduler.advance(writeDelay);
        f.type(a, "first, then more");
        f.type(b, "second");
        // The keys of this turn, still in the editor, are kept too.
        const UnsentKeys keys(f.h, b, "second, and the last keys");
        f.recovery().keepAll();
        QCOMPARE(f.kept(a), "first, then more");
        QCOMPARE(f.kept(b), "second, and the last keys");
        QVERIFY(!f.recovery().bufferID(clean->id()));
        QCOMPARE(f.store->buffers.size(), 2);
        QCOMPARE(f.store->calls.last(), "flush");
        QVERIFY(!f.recovery().isWritePending(a->id()));
    }

    void aBufferNewerThanItsFileIsOfferedAndRestoredAsUnsavedChanges() {
        Fixture f;
        f.h.preferences.setAutosaveEnabled(true);
        const QString path = f.h.file("a.md");
        const QString id = f.leave(path, "# Title\nrecovered\n", 2s);
        f.recovery().offerRecovered();
        QVERIFY(f.offerShows("a.md"));
        const auto& notice = *f.h.workspace.prompts().lastNotice();
        QCOMPARE(notice.actionTitle, "Restore");
        QCOMPARE(notice.dismissTitle, "Discard");
        QVERIFY(f.h.workspace.documents().tabs().isEmpty()); // nothing opens before the answer

        f.answerRestore();
        const auto tab = f.h.workspace.documents().activeTab();
        QVERIFY(tab);
        QCOMPARE(tab->filePath(), path);
        QVERIFY(tab->isDirty());
        QCOMPARE(f.h.document(tab)->content, "# Title\nrecovered\n");
        // Only what differs from the file went in: the lines after the title.
        const auto& sent = f.h.document(tab)->applyEditsCalls.back().replacements;
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent.front().start, std::uint64_t(8));
        QCOMPARE(sent.front().text, "recovered\n");
        QVERIFY(!f.h.workspace.prompts().lastNotice());
        QVERIFY(f.recovery().offers().isEmpty());
        // Nothing is written to the file, not even by the autosave.
        QVERIFY(!f.h.workspace.documents().isAutosavePending());
        f.h.scheduler.advance(30s);
        QVERIFY(f.h.document(tab)->saveCalls.empty());
        QCOMPARE(bytesOf(path), "# Title\n");
        // The tab keeps the text until it is saved, in a buffer of this
        // copy's own: another running copy leaves it alone.
        QVERIFY(f.recovery().bufferID(tab->id())->startsWith("self_"));
        QCOMPARE(f.kept(tab), "# Title\nrecovered\n");
        QCOMPARE(f.store->buffers.size(), 1);
        QVERIFY(!f.store->buffers.contains(id));
        QVERIFY(f.h.workspace.documents().save(tab));
        QVERIFY(f.store->buffers.isEmpty());
    }

    void aRestoreGoesIntoTheFilesOpenTab() {
        Fixture f;
        const auto tab = f.h.open("a.md");
        f.leave(tab->filePath(), "recovered", 2s);
        f.recovery().offerRecovered();
        f.answerRestore();
        QCOMPARE(f.h.workspace.documents().tabs().size(), 1);
        QVERIFY(tab->isDirty());
        QCOMPARE(f.h.document(tab)->content, "recovered");
    }

    void discardRemovesTheBufferAndTheNextOfferShows() {
        Fixture f;
        const QString a = f.leave(f.h.file("a.md"), "recovered a", 2s);
        const QString b = f.leave(f.h.file("b.md"), "recovered b", 2s);
        f.recovery().offerRecovered();
        QVERIFY(f.offerShows("a.md"));
        f.answerDiscard();
        QVERIFY(!f.store->buffers.contains(a));
        QVERIFY(f.offerShows("b.md"));
        f.answerDiscard();
        QVERIFY(f.store->buffers.isEmpty());
        QVERIFY(!f.h.workspace.prompts().lastNotice());
        QVERIFY(f.h.workspace.documents().tabs().isEmpty());
        QCOMPARE(f.store->calls, (QStringList{"discard " + a, "discard " + b}));
    }

    void onlyABufferWhoseTextIsItsFilesGoesUnofferedWhateverItsAge() {
        Fixture f;
        const QString a = f.h.file("a.md", "# A\n");
        const QString b = f.h.file("b.md", "# B\n");
        const QString c = f.h.file("c.md", "# C\n");
        // Older than its file (a touch, a checkout, a sync wrote it since).
        const QString older = f.leave(a, "# A\ntyped\n", -10min);
        const QString saved = f.leave(b, "# B\n", 2s);
        const QString savedOlder = f.leave(c, "# C\n", -2s);
        f.recovery().offerRecovered();
        QCOMPARE(f.store->calls, (QStringList{"discard " + saved, "discard " + savedOlder}));
        QCOMPARE(f.recovery().offers().size(), 1);
        QCOMPARE(f.recovery().offers().first().id, older);
        QVERIFY(f.offerShows("a.md"));
        QVERIFY2(f.noticeText().endsWith("; the file changed on disk since."),
                 qPrintable(f.noticeText()));

        // A text as long as its file's is compared byte by byte.
        Fixture g;
        const QString d = g.h.file("d.md", "# D\n");
        const QString retyped = g.leave(d, "# E\n", 2s);
        g.recovery().offerRecovered();
        QVERIFY(g.store->calls.isEmpty());
        QCOMPARE(g.recovery().offers().size(), 1);
        QCOMPARE(g.recovery().offers().first().id, retyped);
    }

    void aFileChangedSinceTheTextWasReadIsToldAndComparedAfterTheRestore() {
        Fixture f;
        f.h.provider->prepareDocument = [](const QString& path, FakeDocument& document) {
            QFile file(path);
            document.keepText(file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                                             : std::string());
            document.diffWithDiskScript.fallback = std::vector{quillet::api::FfiDiffHunk{
                .id = 1, .oldStart = 0, .oldCount = 1, .newStart = 0, .newCount = 1, .lines = {}}};
        };
        const QString path = f.h.file("a.md", "# A\n");
        const auto read = quillet::app::FileVersion::of(path);
        QVERIFY(read);
        // Kept after the file was read, the file written again since: its
        // version, not the times, tells.
        f.store->buffers.insert(
            "gone_1", {path, "# A\ntyped\n", QDateTime::currentMSecsSinceEpoch() + 60'000, read});
        f.recovery().offerRecovered();
        QVERIFY(f.offerShows("a.md"));
        QVERIFY(!f.noticeText().contains("changed on disk"));
        f.h.workspace.prompts().dismissNotice(f.h.workspace.prompts().lastNotice()->id);
        QVERIFY(f.store->buffers.isEmpty());

        f.store->buffers.insert(
            "gone_2", {path, "# A\ntyped\n", QDateTime::currentMSecsSinceEpoch() + 60'000, read});
        // A second copy's buffer waits behind the first.
        f.store->buffers.insert(
            "gone_3", {path, "# A\nother\n", QDateTime::currentMSecsSinceEpoch() + 90'000, read});
        f.h.file("a.md", "# A, changed elsewhere\n");
        f.recovery().offerRecovered();
        QVERIFY(f.noticeText().endsWith("; the file changed on disk since."));
        f.answerRestore();
        f.h.background.runAll();
        QCOMPARE(f.noticeText(), quillet::app::DocumentSession::diskConflictMessage);
        QCOMPARE(f.h.workspace.prompts().lastNotice()->actionTitle, "Compare with disk");
        QCOMPARE(f.texts(), (QStringList{"# A\nother\n", "# A\ntyped\n"}));

        // Saving settles the conflict: its notice goes and the waiting
        // offer shows.
        QVERIFY(f.h.workspace.documents().save(f.h.workspace.documents().activeTab()));
        f.h.scheduler.advance(std::chrono::milliseconds(1));
        QVERIFY2(f.offerShows("a.md"), qPrintable(f.noticeText()));
    }

    void twoOffersForOneNoteAreToldApartAndTheSecondOpensBesideTheFirst() {
        Fixture f;
        const QString path = f.h.file("s.md", "# S\n");
        f.store->buffers.insert("gone_1", {path, "# S\nfirst copy\n", 1'700'000'000'000});
        f.store->buffers.insert("gone_2",
                                {path, "# S\nthe second copy's text\n", 1'700'000'060'000});
        f.recovery().offerRecovered();
        QCOMPARE(f.recovery().offers().size(), 2);
        const QString first = DocumentRecovery::offerMessage(f.recovery().offers()[0]);
        const QString second = DocumentRecovery::offerMessage(f.recovery().offers()[1]);
        QVERIFY(first != second);
        QVERIFY2(first.contains("(15 bytes)"), qPrintable(first));

        f.answerRestore();
        QVERIFY(f.offerShows("s.md"));
        f.answerRestore();
        const auto& tabs = f.h.workspace.documents().tabs();
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs[0]->filePath(), path);
        QCOMPARE(f.h.document(tabs[0])->content, "# S\nfirst copy\n");
        QCOMPARE(tabs[1]->filePath(), f.h.path("s (recovered).md"));
        QCOMPARE(std::dynamic_pointer_cast<FakeDocument>(tabs[1]->document())->content,
                 "# S\nthe second copy's text\n");
        QVERIFY(!QFileInfo::exists(f.h.path("s (recovered).md")));
        QCOMPARE(f.texts(), (QStringList{"# S\nfirst copy\n", "# S\nthe second copy's text\n"}));
        QVERIFY(f.h.workspace.documents().save(tabs[0]));
        QCOMPARE(f.texts(), QStringList{"# S\nthe second copy's text\n"});
    }

    void aRestoredTextThatReachedItsFileIsNotOfferedAgain() {
        Fixture f;
        const QString path = f.h.file("a.md", "# A\n");
        f.leave(path, "# A\nrestored\n", 2s);
        f.recovery().offerRecovered();
        f.answerRestore();
        QCOMPARE(f.texts(), QStringList{"# A\nrestored\n"});
        // Another program saves the text; this run then ends without a word.
        f.h.file("a.md", "# A\nrestored\n");
        Fixture next;
        next.store->buffers = f.store->buffers;
        next.recovery().offerRecovered();
        QVERIFY(next.recovery().offers().isEmpty());
        QVERIFY(next.store->buffers.isEmpty());
    }

    void steadyTypingIsWrittenAtLeastEveryLongestWait() {
        Fixture f;
        const auto tab = f.h.open("a.md");
        std::string typed = "# Title\n";
        const auto step = 120ms;
        std::chrono::milliseconds at{0};
        std::chrono::milliseconds lastWrite{0};
        std::string lastKept;
        for (int key = 0; key < 100; ++key) { // 12 s without a pause
            typed += 'x';
            f.type(tab, typed);
            f.h.scheduler.advance(step);
            at += step;
            if (f.kept(tab) != lastKept) {
                lastKept = f.kept(tab);
                lastWrite = at;
            }
            // What a crash now would lose: never more than the longest wait.
            const std::size_t lost = typed.size() - std::max(lastKept.size(), std::size_t(8));
            QVERIFY2(lost * step <= DocumentRecovery::longestWait + step,
                     qPrintable(QString::number(at.count())));
        }
        QVERIFY(lastWrite >= 9s);
        f.h.scheduler.advance(writeDelay);
        QCOMPARE(f.kept(tab), typed);
    }

    void textTypedBeforeARestoreIsReadBeforeTheRestoreReplacesIt() {
        Fixture f;
        f.store->deferWrites = true;
        const auto tab = f.h.open("a.md");
        UndoingEditor editor(f.h, tab);
        const QString recovered = f.leave(tab->filePath(), "# Title\nrecovered\n", 2s);
        f.recovery().offerRecovered();
        f.type(tab, "# Title\ntyped first\n");
        f.h.scheduler.advance(writeDelay); // queued, not written yet
        f.type(tab, "# Title\ntyped first, and more\n");
        f.answerRestore();
        f.store->runWrites();
        QCOMPARE(f.texts(),
                 (QStringList{"# Title\nrecovered\n", "# Title\ntyped first, and more\n"}));
        QVERIFY(!f.store->buffers.contains(recovered));

        // Typing on after the restore is written over the restored text.
        f.type(tab, "# Title\nrecovered, and typed on\n");
        editor.steps.push_back("# Title\nrecovered\n"); // the typing's own undo step
        f.h.scheduler.advance(writeDelay);
        f.store->runWrites();
        QCOMPARE(f.texts(), (QStringList{"# Title\nrecovered, and typed on\n",
                                         "# Title\ntyped first, and more\n"}));
        // Undo takes the typing, then the restore back: the restored text
        // stays in its buffer and the tab's is written in a new one.
        editor.undo();
        editor.undo();
        QCOMPARE(f.h.document(tab)->content, "# Title\ntyped first, and more\n");
        f.h.scheduler.advance(writeDelay);
        f.store->runWrites();
        QCOMPARE(f.texts(), (QStringList{"# Title\nrecovered, and typed on\n",
                                         "# Title\ntyped first, and more\n",
                                         "# Title\ntyped first, and more\n"}));
        // Saved, the tab's own buffer goes, and so does the earlier one the
        // file now holds; the restored text Undo took back stays.
        QVERIFY(f.h.workspace.documents().save(tab));
        f.store->runWrites();
        QCOMPARE(f.texts(), (QStringList{"# Title\nrecovered, and typed on\n"}));
    }

    void failedWritesAreToldOnceAndTheNoticeGoesWhenOneSucceeds() {
        Fixture f;
        f.store->failure = QStringLiteral("No space left on device.");
        const auto a = f.h.open("a.md");
        const auto b = f.h.open("b.md");
        f.type(a, "typed");
        f.type(b, "typed too");
        f.h.scheduler.advance(writeDelay);
        const QString told = DocumentRecovery::keepingFailedMessage("No space left on device.");
        QCOMPARE(f.noticeText(), told);
        QCOMPARE(told,
                 "Unsaved changes aren’t being kept in case of a crash: No space left on device.");
        // Told once: a later failure does not bring a dismissed notice back.
        f.h.workspace.prompts().dismissNotice(f.h.workspace.prompts().lastNotice()->id);
        f.type(a, "typed more");
        f.h.scheduler.advance(writeDelay);
        QVERIFY(!f.h.workspace.prompts().lastNotice());

        // Failing again after a success, it is told again; a success takes
        // the notice away.
        f.store->failure.reset();
        f.type(a, "typed more and more");
        f.h.scheduler.advance(writeDelay);
        f.store->failure = QStringLiteral("Read-only file system.");
        f.type(a, "typed on");
        f.h.scheduler.advance(writeDelay);
        QCOMPARE(f.noticeText(), DocumentRecovery::keepingFailedMessage("Read-only file system."));
        f.store->failure.reset();
        f.type(a, "typed on and on");
        f.h.scheduler.advance(writeDelay);
        QVERIFY(!f.h.workspace.prompts().lastNotice());
        QCOMPARE(f.kept(a), "typed on and on");
    }

    // On a full disk the note's save fails as the buffers' writes do, before
    // the file is touched: the alert gives the save's own reason, the file
    // stays the version the tab knows, and the notice that unsaved text is
    // not kept stays in sight rather than a conflict with the disk.
    void aSaveThatFailsOnAFullDiskLeavesTheFileAsTheTabKnowsIt() {
        Fixture f;
        const QString full = QStringLiteral("No space left on device.");
        f.store->failure = full;
        const auto tab = f.h.open("a.md");
        const auto onDisk = [&] {
            QFile file(tab->filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = onDisk();
        const auto stamp = tab->fileStamp();
        f.h.document(tab)->onSave = [] {
            throw quillet::api::FfiError{quillet::api::FfiError::Io{
                "cannot write temporary file .quillet-tmp-a.md-1-0: No space left on device"}};
        };
        f.h.document(tab)->diffWithDiskScript.fallback = {quillet::api::FfiDiffHunk{
            .id = 1, .oldStart = 0, .oldCount = 1, .newStart = 0, .newCount = 1, .lines = {}}};
        f.type(tab, "typed");
        f.h.scheduler.advance(writeDelay);
        QCOMPARE(f.noticeText(), DocumentRecovery::keepingFailedMessage(full));

        QVERIFY(!f.h.workspace.documents().save(tab));
        QCOMPARE(f.h.workspace.prompts().errorAlert()->title, QString("Couldn’t save a.md"));
        QVERIFY(f.h.workspace.prompts().errorAlert()->message.contains("No space left on device"));
        QCOMPARE(f.noticeText(), DocumentRecovery::keepingFailedMessage(full));
        QVERIFY(tab->isDirty());
        QCOMPARE(onDisk(), before);
        QCOMPARE(tab->fileStamp(), stamp);
    }

    void withoutItsLockACopyWritesNothingUntilItTakesIt() {
        Fixture f;
        f.store->locked = false;
        const auto tab = f.h.open("a.md");
        f.type(tab, "typed");
        f.h.scheduler.advance(writeDelay);
        QVERIFY(f.store->calls.isEmpty());
        QVERIFY(f.store->buffers.isEmpty());
        QVERIFY(f.noticeText().startsWith("Unsaved changes aren’t being kept in case of a crash"));
        f.store->locked = true;
        f.type(tab, "typed more");
        f.h.scheduler.advance(writeDelay);
        QCOMPARE(f.store->buffers.keys(), QStringList{"self_1"});
        QCOMPARE(f.kept(tab), "typed more");
        QVERIFY(!f.h.workspace.prompts().lastNotice());
    }

    void aBufferOfAMissingFileRestoresAsANewDocumentForItsPath() {
        Fixture f;
        const QString path = f.h.path("gone/a.md");
        f.leave(path, "recovered", -2s); // no file to be older than
        f.recovery().offerRecovered();
        QVERIFY(f.offerShows("a.md"));
        f.answerRestore();
        const auto tab = f.h.workspace.documents().activeTab();
        QVERIFY(tab);
        QCOMPARE(tab->filePath(), path);
        QVERIFY(tab->isDirty());
        QVERIFY(!tab->isReadOnly());
        QVERIFY(!f.h.workspace.prompts().errorAlert());
        // A stand-in file was opened and the document took the path.
        const auto document = f.h.provider->documents.first();
        QCOMPARE(document->relocateCalls.size(), 1u);
        QCOMPARE(QString::fromStdString(document->relocateCalls[0].newPath), path);
        QCOMPARE(document->content, "recovered");
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(f.h.provider->openCalls.first()));
    }

    void aGoneFileTakesBackTheFormItsTextWasReadIn() {
        using quillet::api::FfiDocumentEncoding;
        using quillet::api::FfiLineEnding;
        const quillet::app::FileForm form{FfiDocumentEncoding::utf16Be, FfiLineEnding::cr};
        QString id;
        {
            // A buffer names the form of its tab's file.
            Fixture f;
            const auto prepare = f.h.provider->prepareDocument;
            f.h.provider->prepareDocument = [&](const QString& path, FakeDocument& document) {
                prepare(path, document);
                document.encodingScript.fallback = form.encoding;
                document.lineEndingScript.fallback = form.lineEnding;
            };
            const auto tab = f.h.open("a.md");
            f.type(tab, "typed");
            f.h.scheduler.advance(writeDelay);
            QCOMPARE(f.store->buffers.size(), 1);
            QCOMPARE(f.store->buffers.first().form, std::optional(form));
        }
        // A file gone by the restore, or emptied (its tab open from the
        // session), takes that form back; a file that holds text keeps its own.
        enum class File { gone, emptied, holdsText };
        for (const File file : {File::gone, File::emptied, File::holdsText}) {
            Fixture f;
            const QString path = f.h.path("notes/a.md");
            QSharedPointer<quillet::app::DocumentTab> open;
            if (file != File::gone) {
                f.h.file("notes/a.md", file == File::emptied ? "" : "text on disk\n");
                open = f.h.workspace.documents().open(QUrl::fromLocalFile(path));
            }
            id = f.leave(path, "recovered\rtext", -2s);
            f.store->buffers[id].form = form;
            f.recovery().offerRecovered();
            f.answerRestore();
            const auto tab = f.h.workspace.documents().activeTab();
            QVERIFY(tab && tab->isDirty());
            // A gone file's document was opened on a stand-in file.
            const auto document = f.h.provider->documents.first();
            QCOMPARE(document->content, "recovered\rtext");
            QCOMPARE(document->adoptFormCalls.size(), file == File::holdsText ? 0u : 1u);
            if (file != File::holdsText) {
                QCOMPARE(document->adoptFormCalls[0].encoding, form.encoding);
                QCOMPARE(document->adoptFormCalls[0].lineEnding, form.lineEnding);
                QCOMPARE(tab->encoding(), form.encoding);
                QCOMPARE(tab->lineEnding(), form.lineEnding);
            }
        }
    }

    void aRestoreIntoATabTypedInIsOneUndoableEditAndKeepsTheTypedText() {
        // Typed since the start and written after a pause, or typed just now
        // and not written yet: either way it outlives the restore.
        for (const bool paused : {true, false}) {
            Fixture f;
            const auto tab = f.h.open("a.md");
            UndoingEditor editor(f.h, tab);
            const QString recovered = f.leave(tab->filePath(), "# Title\nrecovered\n", 2s);
            f.recovery().offerRecovered();
            f.type(tab, "# Title\ntyped since the start\n");
            if (paused) {
                f.h.scheduler.advance(writeDelay);
            }
            f.answerRestore();
            QCOMPARE(f.h.document(tab)->content, "# Title\nrecovered\n");
            QVERIFY(tab->isDirty());
            // One step of the editor's undo, which brings the typing back.
            QCOMPARE(editor.steps.size(), 1u);
            QCOMPARE(editor.steps.back(), "# Title\ntyped since the start\n");
            // The typed text stays on disk beside the recovered text.
            QVERIFY(!f.store->buffers.contains(recovered));
            QCOMPARE(f.kept(tab), "# Title\nrecovered\n");
            QCOMPARE(f.store->buffers.size(), 2);
            QStringList texts;
            for (const auto& buffer : std::as_const(f.store->buffers)) {
                texts.append(QString::fromStdString(buffer.text));
            }
            texts.sort();
            QCOMPARE(texts,
                     (QStringList{"# Title\nrecovered\n", "# Title\ntyped since the start\n"}));
            f.h.scheduler.advance(writeDelay * 2);
            QCOMPARE(f.store->buffers.size(), 2);

            editor.undo();
            QCOMPARE(f.h.document(tab)->content, "# Title\ntyped since the start\n");
            // Saved, only the recovered text Undo took back is still kept.
            QVERIFY(f.h.workspace.documents().save(tab));
            QVERIFY2(f.texts() == QStringList{"# Title\nrecovered\n"},
                     paused ? "paused" : "not paused");
        }
    }

    void textARestoreReplacedOutlivesASaveAndIsOfferedOnceItsTabCloses() {
        // However the tab ends, the text typed before the restore is offered
        // (now, or at the next start) until the user answers.
        const QList<std::pair<const char*, std::function<void(Fixture&)>>> endings{
            {"closed",
             [](Fixture& f) {
                 f.h.workspace.documents().closeTab(0);
                 QVERIFY(f.h.workspace.documents().tabs().isEmpty());
             }},
            {"window closed",
             [](Fixture& f) { QVERIFY(f.h.workspace.documents().requestCloseWindow()); }},
        };
        for (const auto& [name, end] : endings) {
            Fixture f;
            const auto tab = f.h.open("a.md");
            UndoingEditor editor(f.h, tab);
            f.leave(tab->filePath(), "# Title\nrecovered\n", 2s);
            f.recovery().offerRecovered();
            f.type(tab, "# Title\ntyped before the restore\n");
            f.answerRestore();
            QVERIFY(f.h.workspace.documents().save(tab));
            f.h.scheduler.advance(writeDelay * 2);
            QCOMPARE(bytesOf(tab->filePath()), "# Title\nrecovered\n");
            QVERIFY2(f.texts() == QStringList{"# Title\ntyped before the restore\n"}, name);

            end(f);
            f.h.scheduler.advance(0ms);
            QVERIFY2(f.texts() == QStringList{"# Title\ntyped before the restore\n"}, name);
            if (std::string_view(name) == "closed") {
                QVERIFY(f.offerShows("a.md"));
                f.answerRestore();
                const auto reopened = f.h.workspace.documents().activeTab();
                QVERIFY(reopened && reopened->isDirty());
                QCOMPARE(f.h.document(reopened)->content, "# Title\ntyped before the restore\n");
                QCOMPARE(f.kept(reopened), "# Title\ntyped before the restore\n");
                QCOMPARE(f.store->buffers.size(), 1);
            }
        }
    }

    void anotherRunningCopysBufferIsNeitherOfferedNorRemoved() {
        Fixture f;
        f.store->liveCopies = {"other"};
        const QString live = QStringLiteral("other_1");
        const QString liveOlder = QStringLiteral("other_2");
        const QString gone = QStringLiteral("gone_1");
        const QString unmarked = QStringLiteral("0123abcd");
        const QString a = f.h.file("a.md");
        const QString b = f.h.file("b.md");
        f.store->buffers.insert(live, {a, "live text", QDateTime::currentMSecsSinceEpoch() + 5000});
        f.store->buffers.insert(liveOlder, {b, "live, older than its file", 0});
        f.store->buffers.insert(
            gone, {a, "gone copy's text", QDateTime::currentMSecsSinceEpoch() + 5000});
        f.store->buffers.insert(
            unmarked, {b, "an old run's text", QDateTime::currentMSecsSinceEpoch() + 5000});
        f.recovery().offerRecovered();
        QStringList offered;
        for (const auto& offer : f.recovery().offers()) {
            offered.append(offer.id);
        }
        QCOMPARE(offered, (QStringList{unmarked, gone}));
        while (f.h.workspace.prompts().lastNotice()) {
            f.answerDiscard();
        }
        QCOMPARE(f.store->buffers.keys(), (QStringList{live, liveOlder}));
        // This copy's own buffers carry its mark.
        const auto tab = f.h.open("c.md");
        f.type(tab, "mine");
        f.h.scheduler.advance(writeDelay);
        QVERIFY(f.recovery().bufferID(tab->id())->startsWith("self_"));
    }

    void anOfferPushedAsideShowsAgainOnceTheBarIsFree() {
        Fixture f;
        f.leave(f.h.file("a.md"), "recovered", 2s);
        f.recovery().offerRecovered();
        f.h.workspace.prompts().showNotice(QStringLiteral("Buffer matches disk."));
        f.h.workspace.prompts().dismissNotice(f.h.workspace.prompts().lastNotice()->id);
        QVERIFY(!f.h.workspace.prompts().lastNotice());
        f.h.scheduler.advance(0ms);
        QVERIFY(f.offerShows("a.md"));
    }
};

QTEST_GUILESS_MAIN(DocumentRecoveryTest)
#include "document_recovery_test.moc"
