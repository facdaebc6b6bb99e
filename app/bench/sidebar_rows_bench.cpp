// Showing a long list of search hits or backlinks in the sidebar: the rows
// are made as the sections make them (the first page at once, the rest as
// they scroll into view), in a 240-pixel scroll column of the sidebar's
// look, laid out and painted as far as a sidebar shows (offscreen); each
// iteration a fresh list. Goal: 10,000 rows shown in under 30 ms.
#include "BenchApplication.h"
#include "sidebar/BacklinksSidebarView.h"
#include "sidebar/SearchSidebarView.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

using namespace quillet::app;
const QString context =
    QStringLiteral("Read the [[glossary]] again and updated the [setup guide](../guides/setup.md) "
                   "so that the steps match what the installer does today.");

// A list of `count` rows made by `make` as the sections make them, shown
// 700 pixels tall and painted. Returns the rows made.
template <class Make> int showList(int count, Make make) {
    QWidget sidebar;
    auto* layout = new QVBoxLayout(&sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* rows = nullptr;
    QScrollArea* list = sidebarScrollColumn(&sidebar, 8, 10, &rows);
    layout->addWidget(list);
    int made = 0;
    const auto more = [&](int n) {
        for (const int end = std::min(count, made + n); made < end; ++made) {
            rows->insertWidget(rows->count() - 1, make(made, rows->parentWidget()));
        }
    };
    new SidebarRowPager(list, more);
    more(SidebarRowPager::pageSize);
    sidebar.resize(240, 700);
    sidebar.show();
    QCoreApplication::processEvents();
    QPixmap canvas(240, 700);
    sidebar.render(&canvas);
    benchmark::DoNotOptimize(canvas);
    return made;
}

void BM_SearchHitRows(benchmark::State& state) {
    bench::benchApplication();
    const int count = int(state.range(0));
    int made = 0;
    for (auto _ : state) {
        made = showList(count, [](int i, QWidget* parent) {
            return new SearchHitRow(SearchHit{QStringLiteral("notes/area-%1/a.md").arg(i),
                                              QStringLiteral("Setup"), context, 0},
                                    parent);
        });
    }
    state.counters["rows_made"] = made;
}
BENCHMARK(BM_SearchHitRows)->Arg(50)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_BacklinkRows(benchmark::State& state) {
    bench::benchApplication();
    const int count = int(state.range(0));
    int made = 0;
    for (auto _ : state) {
        made = showList(count, [](int i, QWidget* parent) {
            return new BacklinkRow(
                Backlink{QStringLiteral("journal/day-%1.md").arg(i), i + 1, context, 0}, parent);
        });
    }
    state.counters["rows_made"] = made;
}
BENCHMARK(BM_BacklinkRows)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
