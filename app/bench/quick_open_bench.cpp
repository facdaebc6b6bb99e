// A keystroke in quick open over a folder of 10,000 indexed notes: the key
// reaches the field, the real core's index ranks the paths, the rows are
// rebuilt and the window content is painted again (offscreen). Measured
// whole, and as the model's share alone (the index query and the rows'
// data, no widgets). Keys are typed and deleted in turn, one per iteration,
// so every iteration changes the query.
#include "BenchApplication.h"
#include "client/proxies.h"
#include "commands/QuickOpenModel.h"
#include "commands/QuickOpenView.h"
#include "index/LiveWorkspaceIndex.h"
#include "support/UiEnvironment.h"
#include "workspace/OverlayHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quillet::app;
using quillet::api::FfiRuntime;

constexpr int fileCount = 10000;

// A folder of notes in 100 folders, indexed by the real core; the core keeps
// its databases under a HOME of its own inside the temporary folder.
class IndexedFolder {
public:
    IndexedFolder()
        : m_base(fs::temp_directory_path() /
                 ("quillet-quick-open-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(m_base);
        fs::create_directories(m_base / "home");
        ::setenv("HOME", (m_base / "home").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const char* const topics[] = {"meeting", "project", "journal", "reading", "recipe"};
        for (int i = 0; i < fileCount; ++i) {
            const fs::path file =
                m_base / "notes" / ("area-" + std::to_string(i / 100)) /
                (std::string(topics[i % 5]) + "-notes-" + std::to_string(i) + ".md");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "# Note " << i << "\n\nSome text #tag" << i % 50 << "\n";
        }
        m_runtime = FfiRuntime::start();
        m_index = m_runtime->openWorkspaceIndex((m_base / "notes").string());
        m_runtime->attachIndex(*m_index);
        m_index->indexNow();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (m_index->isIndexing() || m_index->fileCount() < fileCount) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("indexing the bench folder did not finish");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_handle = std::make_shared<LiveWorkspaceIndex>(m_index);
    }
    ~IndexedFolder() {
        m_handle.reset();
        m_index.reset();
        m_runtime->shutdown();
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    QUrl root() const { return QUrl::fromLocalFile(QString::fromStdString((m_base / "notes"))); }
    const std::shared_ptr<WorkspaceIndexHandle>& handle() const { return m_handle; }

private:
    fs::path m_base;
    std::shared_ptr<FfiRuntime> m_runtime;
    std::shared_ptr<quillet::api::FfiWorkspaceIndex> m_index;
    std::shared_ptr<WorkspaceIndexHandle> m_handle;
};

IndexedFolder& folder() {
    static IndexedFolder indexed;
    return indexed;
}

// The window over the indexed folder; opening and running do nothing.
class BenchHost final : public OverlayHost {
public:
    std::shared_ptr<WorkspaceIndexHandle> folderIndex() const override { return folder().handle(); }
    std::optional<QUrl> workspaceRoot() const override { return folder().root(); }
    QList<QUrl> recentFiles() const override { return {}; }
    void openFile(const QUrl&) override {}
    void performCommand(const MenuCommand&) override {}
    void closeOverlay() override {}
};

// Typing "meeting 12", "proj", "area-7/rec" and deleting each again.
std::vector<QString> queries() {
    std::vector<QString> typed;
    for (const QString& word :
         {QStringLiteral("meeting 12"), QStringLiteral("proj"), QStringLiteral("area-7/rec")}) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            typed.push_back(word.first(n));
        }
        for (qsizetype n = word.size() - 1; n >= 0; --n) {
            typed.push_back(word.first(n));
        }
    }
    return typed;
}

void BM_QuickOpenKeystrokeToPaintedRows(benchmark::State& state) {
    quillet::app::bench::benchApplication();
    folder();
    UiEnvironment::setReduceMotion(true);
    BenchHost host;
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QuickOpenView view(host, &window);
    QLineEdit* field = view.field();
    const std::vector<QString> typed = queries();
    std::size_t step = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const QString& next = typed[step++ % typed.size()];
        // One key: a character typed, or the last one deleted.
        const bool typing = next.size() > field->text().size();
        const int key = typing ? next.back().unicode() : int(Qt::Key_Backspace);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typing ? QString(next.back()) : "");
        QApplication::sendEvent(field, &press);
        window.repaint();
        rows += view.rows().size();
    }
    state.counters["files"] = fileCount;
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QuickOpenKeystrokeToPaintedRows)->Unit(benchmark::kMillisecond);

void BM_QuickOpenModelQuery(benchmark::State& state) {
    folder();
    BenchHost host;
    QuickOpenModel model(host);
    const std::vector<QString> typed = queries();
    std::size_t step = 0;
    for (auto _ : state) {
        model.setQuery(typed[step++ % typed.size()]);
        for (int i = 0; i < model.rowCount(); ++i) {
            benchmark::DoNotOptimize(model.row(i));
        }
    }
}
BENCHMARK(BM_QuickOpenModelQuery)->Unit(benchmark::kMillisecond);

} // namespace
