// The window's workspace view over the real core library, with the note in a
// temporary folder: what the view draws after the core parsed the text and
// planned an edit.
#include "FakeScheduler.h"
#include "RecordingWindowActions.h"
#include "ScriptedFilePanels.h"
#include "TestFiles.h"
#include "app/AppRuntime.h"
#include "app/SplitLayoutView.h"
#include "app/WorkspaceView.h"
#include "client/proxies.h"
#include "commands/AppCommands.h"
#include "document/DocumentConveniences.h"
#include "editor/EditorPane.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "settings/Preferences.h"
#include "settings/Recents.h"
#include "settings/WindowStateStore.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TocOutlineView.h"
#include "sidebar/TocSidebarView.h"
#include "support/FilePaths.h"
#include "support/UiEnvironment.h"
#include "workspace/Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextFrame>
#include <QTextTable>

using namespace std::chrono_literals;
using namespace quillet::app;

namespace {

// Stands in for the ranker the view's constructor asks for. It finds no hits for any query, which
// is enough here because neither test searches.
std::vector<quillet::api::FfiFuzzyHit> rankNothing(const std::vector<quillet::api::FfiFuzzyItem>&,
                                                   const std::string&) {
    return {};
}

// A window's workspace view over the core, 1000 by 700 with motion reduced.
struct CoreWindow {
    // Members are built from top to bottom and destroyed in reverse, so the order matters: the
    // workspace refers to the stores, preferences and scheduler above it, the commands dereference
    // the panels, and the view, built from nearly all of them, comes last and goes first.
    FakeScheduler scheduler;
    WindowStateStore stateStore;
    Recents recents;
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    Workspace workspace;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    RecordingWindowActions actions;
    AppCommands commands{[this] { return &workspace; }, [] {}, *panels, preferences, actions};
    WorkspaceView view{workspace, recents, scheduler, rankNothing, commands, panels};

    // The settings object backs both the state store and the recents, so it has to outlive the
    // window. The test class holds it as a member and resets it in cleanup, after the test's local
    // window is gone.
    CoreWindow(const std::shared_ptr<AppRuntime>& runtime, QSettings& settings)
        : stateStore(settings), recents(settings),
          workspace(runtime, stateStore, nullptr, recents, preferences, runtime, scheduler) {
        UiEnvironment::setReduceMotion(true);
        view.resize(1000, 700);
        view.show();
    }
    // The override is set through a static call and would outlast this window. An empty optional
    // takes it back, so a later test starts without it.
    ~CoreWindow() { UiEnvironment::setReduceMotion(std::nullopt); }

    SplitLayoutView& split() const { return *view.splitLayout(); }
    PreviewView& preview() const { return *split().previewPane()->view(); }
    // The sidebar can hold another section than the table of contents. The cast then gives null,
    // and so does this method, which outlineRow treats as a tree without rows.
    TocOutlineView* outline() const {
        auto* section = qobject_cast<TocSidebarView*>(split().sidebar()->sectionView());
        return section ? section->outline() : nullptr;
    }
    // Walks the tree from its first row downwards and returns the first row with this title, or an
    // invalid index when there is none. Since indexBelow steps through the rows as displayed, a
    // heading inside a collapsed parent is not found.
    QModelIndex outlineRow(const QString& title) const {
        TocOutlineView* tree = outline();
        for (QModelIndex row = tree ? tree->model()->index(0, 0) : QModelIndex(); row.isValid();
             row = tree->indexBelow(row)) {
            if (row.data().toString() == title) {
                return row;
            }
        }
        return {};
    }
    // Lets queued work and the tab's timers run, then lays the preview out.
    void settle() {
        // One round may not be enough: a queued event can start a timer, and the timer's work can
        // queue further events. The second is advanced on the fake scheduler, so three rounds cost
        // no real waiting.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            scheduler.advance(1s);
        }
        // Comes after the rounds, so that table frames and scroll values read next belong to the
        // text as it finally stands.
        preview().settleGeometry();
    }
};

// A section dragged from one outline row and dropped on another.
void dropRow(TocOutlineView& outline, const QModelIndex& dragged, const QModelIndex& target) {
    // The drag carries the section's ID as plain text, taken from the dragged row's own data. The
    // target is expressed by the drop position alone.
    QMimeData data;
    data.setText(dragged.data(TocOutlineModel::IDRole).toString());
    // visualRect answers in viewport coordinates, which is why both events below go to the
    // viewport and not to the tree itself.
    const QPoint at = outline.visualRect(target).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline.viewport(), &enter);
    // A failing check in this helper returns from the helper and not from the test. The test is
    // still recorded as failed, but its next lines run.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline.viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

// The preview's tables as laid out, in document order.
QList<QRectF> tableFrames(PreviewView& preview) {
    QList<QRectF> frames;
    QAbstractTextDocumentLayout* layout = preview.document()->documentLayout();
    // Looks at the direct children of the root frame, so a table nested in another frame would not
    // be listed. The rectangles are in document coordinates and do not change with scrolling.
    for (QTextFrame* frame : preview.document()->rootFrame()->childFrames()) {
        if (qobject_cast<QTextTable*>(frame)) {
            frames << layout->frameBoundingRect(frame);
        }
    }
    return frames;
}

// The preview's column: every block frame spans it.
QRectF column(PreviewView& preview) {
    // Takes the first block's frame for the whole column. Without blocks the result is an empty
    // rectangle, which the caller checks for before comparing anything with it.
    const auto frames = preview.blockFrames();
    return frames.empty() ? QRectF() : frames.front().second;
}

// Tables stands directly before Links and images, so dropping the second on the first must swap
// them. The right-aligned Years column and the sections around the table give the layout something
// to redo after the move.
const QByteArray sampler = R"(# Sampler

Each section holds one kind of block.

## Lists

- Apples
- Pears

## Tables

| Language | Designer | Years |
|----------|----------|------:|
| C | Ritchie | 1972 |
| Rust | Hoare | 2010 |

## Links and images

See [the example](https://example.com) and ![a chart](chart.png).

## Code

```python
print("hello")
```
)";

} // namespace

// QTest runs init and cleanup around each test function, so both tests get a folder, a settings
// file and a core runtime of their own.
class WorkspaceViewCoreTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_dir.emplace().isValid());
        // A temporary folder may be reached through a symbolic link. Resolving it once gives every
        // path built from m_base the same form.
        m_base = canonicalPath(m_dir->path());
        QDir(m_base).mkpath(QStringLiteral("home"));
        // The environment is changed before the runtime starts, so a lookup of the home folder
        // from then on lands in the temporary folder and not in the user's own.
        qputenv("HOME", QDir(m_base).filePath(QStringLiteral("home")).toUtf8());
        qunsetenv("XDG_DATA_HOME");
        m_settings.emplace(QDir(m_base).filePath(QStringLiteral("settings.ini")),
                           QSettings::IniFormat);
        m_runtime = std::make_shared<AppRuntime>(quillet::api::FfiRuntime::start(), false);
    }
    void cleanup() {
        // The order runs from user to used: the runtime stops first, then the settings go, which
        // may still write their file on destruction, and the folder holding that file is removed
        // last.
        m_runtime->shutdown();
        m_runtime.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void aTableStaysInTheColumnAfterASectionMove() {
        const QString note = QDir(m_base).filePath(QStringLiteral("sampler.md"));
        writeFile(note, sampler);
        CoreWindow window(m_runtime, *m_settings);
        const auto tab = window.workspace.documents().open(QUrl::fromLocalFile(note));
        QVERIFY(tab);
        // The test leans on a new tab starting in split mode, because it needs the preview on
        // screen to measure the table.
        QCOMPARE(tab->viewMode(), ViewMode::split);
        window.settle();
        QVERIFY(window.split().sidebar()->isVisible());
        QVERIFY(window.split().previewPane()->isVisible());

        const QRectF before = column(window.preview());
        QVERIFY(!before.isEmpty());
        // The table's grids, stacked as one.
        const QList<QRectF> grids = tableFrames(window.preview());
        QVERIFY(!grids.isEmpty());
        // Shows that the table fits before the move, so a failure further down points to the move
        // itself. Half a unit is allowed for rounding: with a column ending at 600, a grid may end
        // at 600.5.
        for (const QRectF& grid : grids) {
            QVERIFY(grid.right() <= before.right() + 0.5);
        }

        // Both indexes are looked up just before the drop and not used after it, since the edit
        // changes the headings the outline's model is built on.
        const QModelIndex links = window.outlineRow(QStringLiteral("Links and images"));
        const QModelIndex tables = window.outlineRow(QStringLiteral("Tables"));
        QVERIFY(links.isValid() && tables.isValid());
        dropRow(*window.outline(), links, tables);
        // The drop changes the note's text, and the preview follows through queued work and
        // timers. Without this wait the checks could read the old layout.
        window.settle();
        const std::string text = fullText(*tab->document());
        QVERIFY(text.find("## Links and images") < text.find("## Tables"));

        // The table is laid out in the column as it was, with nothing left
        // over from before the move.
        const QRectF after = column(window.preview());
        QCOMPARE(after, before);
        const QList<QRectF> moved = tableFrames(window.preview());
        // A table frame left behind by the old layout would raise this count even if it lay within
        // the column.
        QCOMPARE(moved.size(), grids.size());
        for (const QRectF& grid : moved) {
            QVERIFY2(grid.left() >= after.left() - 0.5 && grid.right() <= after.right() + 0.5,
                     qPrintable(QStringLiteral("table %1..%2, column %3..%4")
                                    .arg(grid.left())
                                    .arg(grid.right())
                                    .arg(after.left())
                                    .arg(after.right())));
        }
    }

    // A pane shown at a size not yet its own scrolls its text to keep the
    // caret in sight, and the other pane follows: a note opens at its top in
    // both, the first one (whose tab brings the preview in) as the next.
    void aNoteOpensAtItsTopInBothPanes() {
        // Eighty paragraphs make the note much taller than the 700 high window. In a note that
        // fits, the scroll bars would stand at 0 whatever the panes did.
        QByteArray longNote = "---\ntitle: Long\n---\n\n# Long\n\n";
        for (int line = 1; line <= 80; ++line) {
            longNote += "Line " + QByteArray::number(line) + " of the note.\n\n";
        }
        const QString first = QDir(m_base).filePath(QStringLiteral("first.md"));
        const QString second = QDir(m_base).filePath(QStringLiteral("second.md"));
        writeFile(first, longNote);
        writeFile(second, longNote);
        CoreWindow window(m_runtime, *m_settings);
        window.workspace.openFolder(QUrl::fromLocalFile(m_base));
        QCoreApplication::processEvents();
        // The second pass opens its note while the first one's tab and panes are already there,
        // which is a different path from the first pass.
        for (const QString& note : {first, second}) {
            QVERIFY(window.workspace.documents().open(QUrl::fromLocalFile(note)));
            window.settle();
            QVERIFY(window.split().previewPane()->isVisible());
            // Read after settle, so a scroll that a timer or a late layout causes has already
            // happened and would show as a value above 0.
            QCOMPARE(window.preview().verticalScrollBar()->value(), 0);
            QCOMPARE(
                window.split().editorPane()->editor()->textView()->verticalScrollBar()->value(), 0);
        }
    }

private:
    // Optional, so that init can build a new folder for each test and cleanup can remove it at a
    // chosen moment.
    std::optional<QTemporaryDir> m_dir;
    QString m_base;
    std::optional<QSettings> m_settings;
    std::shared_ptr<AppRuntime> m_runtime;
};

QTEST_MAIN(WorkspaceViewCoreTest)
#include "workspace_view_core_test.moc"
