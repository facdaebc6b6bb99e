// The rows of the search and backlinks sections are made all at once rather
// than as they scroll into view: what a page of 50 search hits and lists of
// backlinks cost to make, lay out at the sidebar's width and paint as far as
// a sidebar shows (offscreen), each iteration a fresh column.
#include "sidebar/BacklinksSidebarView.h"
#include "sidebar/SearchSidebarView.h"

#include "BenchApplication.h"

#include <QPixmap>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

using namespace quillet::app;
const QString context =
    QStringLiteral("Read the [[glossary]] again and updated the [setup guide](../guides/setup.md) "
                   "so that the steps match what the installer does today.");

// Makes `count` rows with `make` in a 240-pixel column, lays it all out and
// paints the first 700 pixels, what a sidebar shows of it.
template <class Make> void showColumn(int count, Make make) {
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setSpacing(10);
    for (int i = 0; i < count; ++i) {
        layout->addWidget(make(i, &column));
    }
    column.resize(240, 100);
    column.resize(240, column.heightForWidth(240));
    QPixmap canvas(240, 700);
    column.render(&canvas, QPoint(), QRegion(0, 0, 240, 700));
    benchmark::DoNotOptimize(canvas);
}

void BM_SearchPageRows(benchmark::State& state) {
    bench::benchApplication();
    for (auto _ : state) {
        showColumn(50, [](int i, QWidget* parent) {
            return new SearchHitRow(
                SearchHit{QStringLiteral("notes/area-%1/a.md").arg(i), QStringLiteral("Setup"),
                          context, 0},
                parent);
        });
    }
}
BENCHMARK(BM_SearchPageRows)->Unit(benchmark::kMillisecond);

void BM_BacklinkRows(benchmark::State& state) {
    bench::benchApplication();
    const int count = int(state.range(0));
    for (auto _ : state) {
        showColumn(count, [](int i, QWidget* parent) {
            return new BacklinkRow(
                Backlink{QStringLiteral("journal/day-%1.md").arg(i), i + 1, context, 0}, parent);
        });
    }
}
BENCHMARK(BM_BacklinkRows)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
