// The source editor over the real core, painted offscreen, line height 1.5,
// the default reading width, lines wrapped:
//   - key press to repaint: one key typed in the middle of a 1 MB and a 10 MB
//     document (a character, then a backspace, so the size stays), the
//     edit's flush to the core on the next turn of the event loop, and the
//     view painted again. Also a 10 MB document with CR LF line breaks.
//   - loading: a new editor for an open 1 MB and 10 MB document (the
//     core's text read, the view filled, shown and painted once), as after
//     switching to its tab; to the first paint (the first lines) and until
//     the whole text is in the view.
// Goals: under 16 ms per key at 10 MB and no more than twice the 1 MB
// figure; loading under 500 ms.
#include "DocumentTab.h"
#include "EditorTextView.h"
#include "EditorView.h"
#include "Preferences.h"
#include "Scheduler.h"
#include "client/proxies.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillet::api::FfiDocument;
using quillet::app::DocumentTab;
using quillet::app::EditorStyle;
using quillet::app::EditorView;
using quillet::app::QtScheduler;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_app_editor";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication app(argc, argv);
    return app;
}

// Notes with headings, prose of mixed line lengths, lists, code and a little
// text beyond ASCII.
std::string sampleMarkdown(std::size_t bytes, const std::string& newline) {
    std::string text;
    for (int section = 0; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        for (const std::string& line : std::initializer_list<std::string>{
                 "## Section " + n, std::string(),
                 "Some *emphasis*, **strong** and `code` with a [link](https://example.com/" + n +
                     ") and a rather long sentence that wraps in a narrow column. Café — naïve 😀.",
                 "A short line.", std::string(), "- item one", "- item two", "- [ ] open task",
                 std::string(), "```cpp", "int main() { return " + n + "; }", "```",
                 std::string()}) {
            text += line + newline;
        }
    }
    return text;
}

// A document of the core opened from a temporary file, per size and line end.
class CoreFile {
public:
    CoreFile(std::size_t bytes, const std::string& newline)
        : m_folder(fs::temp_directory_path() /
                   ("quillet-editor-bench-" + std::to_string(::getpid()) + "-" +
                    std::to_string(bytes) + (newline.size() == 2 ? "-crlf" : ""))) {
        fs::create_directories(m_folder);
        const fs::path file = m_folder / "bench.md";
        std::ofstream(file, std::ios::binary) << sampleMarkdown(bytes, newline);
        m_document = FfiDocument::open(file.string(), {m_folder.string()});
        m_url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    }
    ~CoreFile() {
        m_document.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    QSharedPointer<DocumentTab> makeTab(QtScheduler& scheduler) const {
        return QSharedPointer<DocumentTab>::create(m_url, m_document, false, scheduler);
    }

private:
    fs::path m_folder;
    QUrl m_url;
    std::shared_ptr<FfiDocument> m_document;
};

CoreFile& coreFile(std::size_t bytes, bool crlf) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<CoreFile>> files;
    auto& file = files[{bytes, crlf}];
    if (!file) {
        file = std::make_unique<CoreFile>(bytes, crlf ? "\r\n" : "\n");
    }
    return *file;
}

EditorStyle benchStyle() {
    EditorStyle style;
    style.lineHeight = 1.5;
    return style;
}

void keyToRepaint(benchmark::State& state, bool crlf) {
    application();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    QtScheduler scheduler;
    const auto tab = coreFile(bytes, crlf).makeTab(scheduler);
    EditorView view(tab, benchStyle(), scheduler);
    view.resize(1200, 800);
    view.show();
    view.bridge().finishLoading();
    auto* text = view.textView();
    text->placeCaret(text->document()->characterCount() / 2);
    text->centerCursor();
    QCoreApplication::processEvents();
    bool typing = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, typing ? int(Qt::Key_X) : int(Qt::Key_Backspace),
                        Qt::NoModifier, typing ? QStringLiteral("x") : QString());
        QApplication::sendEvent(text, &press);
        // The flush runs on this turn of the loop, then the paint.
        QCoreApplication::processEvents();
        text->viewport()->repaint();
        typing = !typing;
    }
    state.counters["MB"] = double(state.range(0));
}

void BM_EditorKeyToRepaint(benchmark::State& state) {
    keyToRepaint(state, false);
}
BENCHMARK(BM_EditorKeyToRepaint)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_EditorKeyToRepaintCrlf(benchmark::State& state) {
    keyToRepaint(state, true);
}
BENCHMARK(BM_EditorKeyToRepaintCrlf)->Arg(10)->Unit(benchmark::kMillisecond);

// To the first paint; the rest of a long text follows a chunk per turn.
void editorLoad(benchmark::State& state, bool whole) {
    application();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    QtScheduler scheduler;
    const auto tab = coreFile(bytes, false).makeTab(scheduler);
    for (auto _ : state) {
        auto view = std::make_unique<EditorView>(tab, benchStyle(), scheduler);
        view->resize(1200, 800);
        view->show();
        view->repaint();
        if (whole) {
            view->bridge().finishLoading();
        }
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(state.range(0));
    state.counters["lines"] =
        double(std::uint64_t(tab->document()->positionAt(tab->document()->lenUtf16()).line));
}

void BM_EditorLoad(benchmark::State& state) {
    editorLoad(state, false);
}
BENCHMARK(BM_EditorLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Until the whole text is in the view.
void BM_EditorLoadWhole(benchmark::State& state) {
    editorLoad(state, true);
}
BENCHMARK(BM_EditorLoadWhole)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// What Qt's own document takes to hold the same text (no layout, no view):
// the floor under the editor's loading.
void BM_QtDocumentFill(benchmark::State& state) {
    application();
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const QString text = QString::fromStdString(sampleMarkdown(bytes, "\n"));
    for (auto _ : state) {
        auto document = std::make_unique<QTextDocument>();
        document->setUndoRedoEnabled(false);
        document->setPlainText(text);
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QtDocumentFill)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
