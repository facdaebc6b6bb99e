// The outline sidebar over a document of 5,000 headings in the real core
// (100 parts of 7 chapters of 6 sections each), in a workspace window's tab,
// painted offscreen; it shows the large outline. Measured:
//   - showing: a new outline section for the open tab, shown and painted;
//   - a caret move: the current section changes, the section derives its
//     state again and the large outline moves only its highlight;
//   - a heading edit: one letter of a chapter title typed over in the core,
//     the outline read again, the large outline's row retitled, and the
//     whole sidebar painted.
//   - reading: the whole outline read from the core and made into the
//     compact outline a tab keeps (and the sidebar shares).
//   - a prose key: over a note of 50 headings (the short list), a letter
//     typed (or taken back) in the first section's prose, the outline's
//     moves read and the window's events run, as after a key; without
//     the sidebar (/0) too, which leaves the sidebar's own share.
//   - a heading key: over the same note, a letter typed (or taken back) at
//     the end of the last chapter's title, the outline read again and the
//     window's events run (the retitled row painted).
//   - a key that makes or removes a heading: over a note of 93,750 headings
//     (10 MB: a chapter of four parts after every 110 bytes of prose), with
//     the large outline shown, a space typed after a "#" at the start of the
//     first paragraph (a new chapter) and taken back in turn, the outline
//     read and the window's events run; without the sidebar (/0) too;
//     goal under 16 ms.
// Goal: under 50 ms per update. Showing and reading also report the heap
// they hold, per heading.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "document/DocumentTab.h"
#include "document/TocOutline.h"
#include "settings/Preferences.h"
#include "settings/PreferencesStore.h"
#include "settings/Recents.h"
#include "settings/SessionStore.h"
#include "settings/WindowStateStore.h"
#include "sidebar/TocOutlineView.h"
#include "sidebar/TocSidebarView.h"
#include "support/Scheduler.h"
#include "support/UiEnvironment.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceRoles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace quillet::app;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

constexpr int parts = 100;
constexpr int chaptersPerPart = 7;
constexpr int sectionsPerChapter = 6;
constexpr int headingCount = parts * (1 + chaptersPerPart * (1 + sectionsPerChapter));

std::string outlineMarkdown() {
    std::string text;
    for (int part = 0; part < parts; ++part) {
        text += "# Part " + std::to_string(part) + "\n\nAn introduction.\n\n";
        for (int chapter = 0; chapter < chaptersPerPart; ++chapter) {
            text += "## Chapter " + std::to_string(chapter) + "\n\nSome text.\n\n";
            for (int section = 0; section < sectionsPerChapter; ++section) {
                text += "### Section " + std::to_string(section) +
                        "\n\nA paragraph of text "
                        "about the section, long enough to be a line of prose.\n\n";
            }
        }
    }
    return text;
}

CoreDocument& coreDocument() {
    static CoreDocument document("outline", outlineMarkdown());
    return document;
}

// 10 chapters of 4 parts, each a few paragraphs of prose.
std::string shortOutlineMarkdown() {
    const std::string paragraph = "The lantern swung in the wind and the road ran on past the "
                                  "mill, where the miller's daughter sat reading a letter.\n\n";
    std::string text;
    for (int chapter = 0; chapter < 10; ++chapter) {
        text += "# Chapter " + std::to_string(chapter) + "\n\n" + paragraph + paragraph;
        for (int part = 0; part < 4; ++part) {
            text += "## Part " + std::to_string(part) + "\n\n" + paragraph + paragraph;
        }
    }
    return text;
}

CoreDocument& shortDocument() {
    static CoreDocument document("short-outline", shortOutlineMarkdown());
    return document;
}

// Opens one bench document in the core.
class BenchProvider final : public DocumentProvider {
public:
    explicit BenchProvider(CoreDocument& document) : m_document(document) {}
    void allowRoot(const QString&) override {}
    std::shared_ptr<quillet::api::FfiDocumentProtocol> openDocument(const QString&) override {
        return m_document.document();
    }

private:
    CoreDocument& m_document;
};

class NoSessionStore final : public SessionStore {
public:
    std::optional<SessionSnapshot> load() override { return std::nullopt; }
    void save(const SessionSnapshot&) override {}
};

// A window's workspace with a bench document open in its active tab.
struct Window {
    CoreDocument& document;
    QTemporaryDir folder;
    QSettings settings{folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    WindowStateStore stateStore{settings};
    Recents recents{settings};
    Preferences preferences{std::make_shared<InMemoryPreferencesStore>()};
    QtScheduler scheduler;
    Workspace workspace{std::make_shared<BenchProvider>(document),
                        stateStore,
                        std::make_shared<NoSessionStore>(),
                        recents,
                        preferences,
                        nullptr,
                        scheduler};
    Workspace::TabPointer tab;

    explicit Window(CoreDocument& opened) : document(opened) {
        benchApplication();
        UiEnvironment::setReduceMotion(true);
        tab = workspace.documents().open(document.url());
        if (!tab) {
            throw std::runtime_error("the bench document did not open");
        }
        tab->refreshToc();
    }
};

Window& window() {
    static Window shared(coreDocument());
    return shared;
}

// Shown at a sidebar's size and painted once, as before a key.
void showSidebar(TocSidebarView& view) {
    view.resize(240, 800);
    view.show();
    view.repaint();
}

void countHeadings(benchmark::State& state, TocSidebarView& view) {
    state.counters["headings"] = headingCount;
    state.counters["top rows"] = view.outline()->model()->rowCount();
    state.counters["rebuilds"] = view.outline()->outlineModel().rebuildCount();
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void BM_OutlineShow(benchmark::State& state) {
    Window& w = window();
    double heldBytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        TocSidebarView view(w.workspace);
        showSidebar(view);
        if (view.shownContent() != view.outline()) {
            state.SkipWithError("the large outline is not shown");
            return;
        }
        heldBytes = double(heapInUse()) - double(before);
    }
    state.counters["headings"] = headingCount;
    state.counters["held bytes per heading"] = heldBytes / headingCount;
}
BENCHMARK(BM_OutlineShow)->Unit(benchmark::kMillisecond);

void BM_OutlineRead(benchmark::State& state) {
    const auto document = coreDocument().document();
    double heldBytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        const auto outline = [&] {
            const std::vector<quillet::api::FfiTocItem> items = document->toc();
            return std::make_shared<const TocOutline>(items);
        }();
        heldBytes = double(heapInUse()) - double(before);
        benchmark::DoNotOptimize(outline->headingCount());
    }
    state.counters["headings"] = headingCount;
    state.counters["held bytes per heading"] = heldBytes / headingCount;
}
BENCHMARK(BM_OutlineRead)->Unit(benchmark::kMillisecond);

void BM_OutlineCaretMove(benchmark::State& state) {
    Window& w = window();
    TocSidebarView view(w.workspace);
    showSidebar(view);
    const std::uint64_t length = coreDocument().length();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // Across the document, a new section nearly every time.
        w.tab->setCursorOffset((step++ * 7919) % length);
        view.repaint();
    }
    countHeadings(state, view);
}
BENCHMARK(BM_OutlineCaretMove)->Unit(benchmark::kMillisecond);

void BM_OutlineHeadingEdit(benchmark::State& state) {
    Window& w = window();
    TocSidebarView view(w.workspace);
    showSidebar(view);
    // The "C" of the first chapter's title, typed over in turn.
    const std::string text = outlineMarkdown();
    const std::uint64_t letter = text.find("## Chapter") + 3;
    bool lower = false;
    for (auto _ : state) {
        lower = !lower;
        w.tab->applyExternalEdits({{letter, letter + 1, lower ? "c" : "C"}});
        view.repaint();
    }
    countHeadings(state, view);
}
BENCHMARK(BM_OutlineHeadingEdit)->Unit(benchmark::kMillisecond);

Window& shortWindow() {
    static Window shared(shortDocument());
    return shared;
}

// A letter typed at `at` and taken back in turn, the outline's changes read
// and the window's events run, as after a key; the text is left as it was.
void typeInTurn(benchmark::State& state, Window& w, std::uint64_t at) {
    w.tab->setCursorOffset(at);
    bool typed = false;
    const auto key = [&] {
        typed = !typed;
        w.tab->applyExternalEdits(
            {{at, typed ? at : at + 1, typed ? std::string("x") : std::string()}});
        w.tab->refreshToc();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        key();
    }
    if (typed) {
        key();
    }
    state.counters["headings"] = double(w.tab->outline().headingCount());
}

void BM_OutlineProseKey(benchmark::State& state) {
    Window& w = shortWindow();
    std::optional<TocSidebarView> view;
    if (state.range(0) != 0) {
        showSidebar(view.emplace(w.workspace));
    }
    const std::string text = shortOutlineMarkdown();
    typeInTurn(state, w, text.find("The lantern") + 4);
    if (view) {
        state.counters["rebuilds"] = view->outline()->outlineModel().rebuildCount();
    }
}
BENCHMARK(BM_OutlineProseKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OutlineHeadingKey(benchmark::State& state) {
    Window& w = shortWindow();
    TocSidebarView view(w.workspace);
    showSidebar(view);
    // The end of the last chapter's title, where a key at the end of a
    // heading goes.
    const std::string text = shortOutlineMarkdown();
    typeInTurn(state, w, text.rfind("# Chapter 9") + 11);
    state.counters["rebuilds"] = view.outline()->outlineModel().rebuildCount();
}
BENCHMARK(BM_OutlineHeadingKey)->Unit(benchmark::kMicrosecond);

// A chapter and four parts, each over a line of prose, as many times as
// make `headings`; the first paragraph starts with "#", so that a space after
// it makes a heading.
std::string manyHeadingsMarkdown(int headings) {
    const std::string paragraph = "The lantern swung in the wind and the road ran on past the "
                                  "mill, where the miller's daughter sat reading.\n\n";
    std::string text;
    text.reserve(std::size_t(headings) * 120);
    for (int at = 0; at < headings; ++at) {
        text += (at % 5 == 0 ? "# Chapter " : "## Part ") + std::to_string(at) + "\n\n" +
                (at == 0 ? "#" : "") + paragraph;
    }
    return text;
}

constexpr int manyHeadings = 93750;

CoreDocument& manyHeadingsDocument() {
    static CoreDocument document("many-headings", manyHeadingsMarkdown(manyHeadings));
    return document;
}

void BM_OutlineHeadingMadeKey(benchmark::State& state) {
    static Window w(manyHeadingsDocument());
    std::optional<TocSidebarView> view;
    if (state.range(0) != 0) {
        showSidebar(view.emplace(w.workspace));
    }
    const std::string text = manyHeadingsMarkdown(1);
    const std::uint64_t at = text.find("#The") + 1;
    w.tab->setCursorOffset(at);
    bool typed = false;
    const auto key = [&] {
        typed = !typed;
        w.tab->applyExternalEdits(
            {{at, typed ? at : at + 1, typed ? std::string(" ") : std::string()}});
        w.tab->refreshToc();
        QCoreApplication::processEvents();
        if (view) {
            view->repaint();
        }
    };
    for (auto _ : state) {
        key();
    }
    if (typed) {
        key();
    }
    state.counters["headings"] = double(w.tab->outline().headingCount());
    if (view) {
        state.counters["rebuilds"] = view->outline()->outlineModel().rebuildCount();
    }
}
BENCHMARK(BM_OutlineHeadingMadeKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
