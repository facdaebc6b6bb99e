// The preview from the core's blocks to a laid-out QTextDocument, the way
// the preview view shows a tab: the first preview of a document loaded whole
// (100,000 UTF-16 units) and of a 10 MB document (the window a first load
// asks for), the reload after typing one character in a 1 MB document
// scrolled to its middle (the core's edit, the model's reload at the new
// revision, the rewrite of the changed blocks and the layout), and that
// rewrite alone. Images are left loading, so no disk is read while timing.
#include "BenchDocument.h"
#include "BenchPreviewStyle.h"
#include "document/PreviewModel.h"
#include "preview/PreviewDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageState;
using quillet::app::PreviewModel;
using quillet::app::Utf16Range;
using quillet::app::bench::benchPreviewStyle;
using quillet::app::bench::CoreDocument;

// A column as wide as the reading column, laid out to its last block.
struct Column {
    QTextDocument document;
    PreviewDocumentBuilder builder{document, benchPreviewStyle(),
                                   [](const QString&) { return PreviewImageState{}; }};
    Column() { document.setTextWidth(720); }
    double layOut() {
        auto* layout = document.documentLayout();
        return layout->blockBoundingRect(document.lastBlock()).bottom();
    }
};

CoreDocument& documentOfUnits(std::size_t units) {
    // The sample is mostly ASCII: a few bytes short of the units asked for.
    static CoreDocument document(units - 600);
    return document;
}
CoreDocument& documentOfBytes(std::size_t bytes) {
    static std::map<std::size_t, std::unique_ptr<CoreDocument>> documents;
    auto& slot = documents[bytes];
    if (!slot) {
        slot = std::make_unique<CoreDocument>(bytes);
    }
    return *slot;
}

void firstPreview(benchmark::State& state, CoreDocument& core) {
    std::size_t blocks = 0;
    for (auto _ : state) {
        PreviewModel model(core.document());
        const Utf16Range range = model.loadRange(std::nullopt);
        model.ensureLoaded(range.start, range.end, 1);
        Column column;
        column.builder.update(model.blocks(), std::nullopt);
        benchmark::DoNotOptimize(column.layOut());
        blocks = model.blocks().size();
    }
    state.counters["blocks"] = double(blocks);
    state.counters["units"] = double(core.length());
}

void BM_FirstPreviewWholeDocument(benchmark::State& state) {
    CoreDocument& core = documentOfUnits(100000);
    if (core.length() > PreviewModel::wholeDocumentLimit) {
        state.SkipWithError("the sample is beyond the whole-document limit");
        return;
    }
    firstPreview(state, core);
}
BENCHMARK(BM_FirstPreviewWholeDocument)->Unit(benchmark::kMillisecond);

void BM_FirstPreviewOf10MBDocument(benchmark::State& state) {
    firstPreview(state, documentOfBytes(10 << 20));
}
BENCHMARK(BM_FirstPreviewOf10MBDocument)->Unit(benchmark::kMillisecond);

// Typing at `caret` in a 1 MB document scrolled to its middle; with
// `render`, the column is rewritten and laid out after each reload, else
// only the core's edit and the model's reload are measured.
void reloadAfterTyping(benchmark::State& state, bool render) {
    CoreDocument& core = documentOfBytes(1 << 20);
    const auto& document = core.document();
    const std::uint64_t middle = core.length() / 2;
    const Utf16Range screen{middle, middle + 3000};
    PreviewModel model(document);
    model.ensureLoaded(screen.start, screen.end, document->revision());
    Column column;
    column.builder.update(model.blocks(), std::nullopt);
    column.layOut();
    // Typing goes into the first paragraph on screen.
    std::uint64_t caret = middle;
    for (const auto& block : model.blocks()) {
        if (block.utf16Start >= middle &&
            std::holds_alternative<quillet::api::FfiBlockKind::paragraph>(block.kind.value) &&
            block.text.size() > 20) {
            caret = block.utf16Start + 10;
            break;
        }
    }
    for (auto _ : state) {
        const std::uint64_t revision = document->applyEdit(caret, caret, "x");
        ++caret;
        model.ensureLoaded(screen.start, screen.end, revision);
        if (render) {
            column.builder.update(model.blocks(), std::nullopt);
            benchmark::DoNotOptimize(column.layOut());
        }
    }
    state.counters["blocks"] = double(model.blocks().size());
}

void BM_ReloadAfterTypingIn1MBDocument(benchmark::State& state) {
    reloadAfterTyping(state, true);
}
BENCHMARK(BM_ReloadAfterTypingIn1MBDocument)->Unit(benchmark::kMillisecond);

// The share of the core and the model in the reload above.
void BM_ReloadAfterTypingIn1MBDocumentModelOnly(benchmark::State& state) {
    reloadAfterTyping(state, false);
}
BENCHMARK(BM_ReloadAfterTypingIn1MBDocumentModelOnly)->Unit(benchmark::kMillisecond);

// The rewrite alone of a key at the end of a paragraph (its changed text
// written again and the paragraph laid out), typed and taken back in turn:
// a column of 60 paragraphs of four lines each, as the core's markup gives
// them (one run each), the key in the last. No core, no model.
quillet::app::PreviewBlock paragraphBlock(std::uint64_t id, const QString& text) {
    quillet::app::PreviewBlock block;
    block.id = id;
    block.kind = quillet::api::FfiBlockKind::paragraph{};
    block.text = text;
    block.raw = text;
    block.utf16Start = id * 1000;
    block.utf16End = id * 1000 + std::uint64_t(text.size());
    block.runs = {
        quillet::api::FfiInlineRun{text.toStdString(), false, false, false, false, {}, {}, {}}};
    return block;
}

void BM_RewriteOfAKeyInAParagraph(benchmark::State& state) {
    const QString line = QStringLiteral("The lantern swung in the wind and the road ran on past "
                                        "the mill, where the miller's daughter sat reading.");
    const QString paragraph = (line + u'\n').repeated(3) + line;
    std::vector<quillet::app::PreviewBlock> before;
    for (std::uint64_t id = 0; id < 60; ++id) {
        before.push_back(paragraphBlock(id, paragraph));
    }
    std::vector<quillet::app::PreviewBlock> after = before;
    after.back() = paragraphBlock(after.back().id, paragraph + u'x');
    Column column;
    column.builder.update(before, std::nullopt);
    column.layOut();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        column.builder.update(typed ? after : before, std::nullopt);
        benchmark::DoNotOptimize(column.layOut());
    }
    state.counters["blocks"] = double(before.size());
}
BENCHMARK(BM_RewriteOfAKeyInAParagraph)->Unit(benchmark::kMicrosecond);

} // namespace

// Text layout needs a GUI application (offscreen unless a platform is set).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
