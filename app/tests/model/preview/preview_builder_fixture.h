// Blocks as the core hands them to the preview, and a builder writing them
// into a document of its own, for the builder's tests.
#pragma once

#include "preview/PreviewDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

using quillet::api::FfiAlignment;
using quillet::api::FfiBlockKind;
using quillet::api::FfiInlineRun;
using quillet::api::FfiListItemMarkup;
using quillet::api::FfiTableMarkup;
using quillet::app::headingStyle;
using quillet::app::PreviewBlock;
using quillet::app::PreviewDecoration;
using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageState;
using quillet::app::PreviewStyle;
using quillet::app::PreviewTable;
namespace previewMetrics = quillet::app::previewMetrics;
using Kind = FfiBlockKind;

// Qt Test passes a data column as a QVariant, which needs these declarations. They have to stand
// outside any namespace.
Q_DECLARE_METATYPE(PreviewBlock)
Q_DECLARE_METATYPE(std::vector<PreviewBlock>)
Q_DECLARE_METATYPE(PreviewDecoration)

namespace builder_fixture {

// The flags and targets other than strong stay off or empty; a test that wants a link or an image
// sets it on the returned run.
inline FfiInlineRun run(std::string text, bool strong = false) {
    return FfiInlineRun{std::move(text), false, strong, false, false, {}, {}, {}};
}

// The source range comes from the id and not from the text: block 2 covers 200 to 250 whatever it
// says. Blocks with different ids therefore never overlap, and raw equals text until a test
// changes it.
inline PreviewBlock blockOf(std::uint64_t id, FfiBlockKind kind, QString text,
                            std::vector<FfiInlineRun> runs = {}) {
    PreviewBlock block;
    block.id = id;
    block.kind = std::move(kind);
    block.text = std::move(text);
    block.raw = block.text;
    block.utf16Start = id * 100;
    block.utf16End = id * 100 + 50;
    block.runs = std::move(runs);
    return block;
}

// A paragraph of one image as the core gives it: its description's run
// carries the destination, and the file when it names one.
inline PreviewBlock imageParagraph(std::uint64_t id, std::string destination,
                                   std::optional<std::string> path) {
    // The path stays empty for an image that names no file, as the remote ones do.
    FfiInlineRun image = run("d");
    image.image = quillet::api::FfiImageTarget{std::move(destination), {}, std::move(path), false};
    return blockOf(id, Kind::paragraph{}, "d", {image});
}

// Items are ordered unless told otherwise, so a bullet or a task has to pass false. All are in
// list 1, which is tight.
inline PreviewBlock listItem(std::uint64_t id, std::string marker, int indent,
                             std::optional<bool> checked, bool ordered = true) {
    return blockOf(
        id, Kind::listItem{ordered, std::move(marker), std::uint8_t(indent), checked, 1, false},
        "item");
}

// The list item block "- x\n  - [ ] y\n" at `start`: its item and a
// nested task.
inline PreviewBlock nestedListBlock(std::uint64_t id, std::uint64_t start) {
    PreviewBlock block =
        blockOf(id, Kind::listItem{false, "-", 0, std::nullopt, id, false}, "x\ny");
    block.raw = "- x\n  - [ ] y\n";
    // The range made from the id is replaced, so that the block can be moved in the source without
    // changing its id.
    block.utf16Start = start;
    block.utf16End = start + std::uint64_t(block.raw.size());
    // The first line "- x\n" takes 4 characters and the nested dash follows 2 spaces, so the
    // nested item starts at start + 6. Both items end with the block, 14 characters after its
    // start.
    block.items = {
        FfiListItemMarkup{false, "-", 0, std::nullopt, start, block.utf16End, {run("x")}, false},
        FfiListItemMarkup{false, "-", 1, false, start + 6, block.utf16End, {run("y")}, false}};
    return block;
}

// Each colour and family differs from the others here, so a test can tell which one was used.
inline PreviewStyle testStyle() {
    PreviewStyle style;
    style.primary = QColor(10, 20, 30);
    style.accent = QColor(0, 0, 200);
    style.family = "DejaVu Sans";
    style.headingFamily = "Inter";
    style.monospaceFamily = "DejaVu Sans Mono";
    return style;
}

// The order of the members matters: the builder takes the document by reference and its callback
// writes to imageLookups, so both are declared before it and destroyed after it. The callback also
// holds this, so a Built must stay where it was made.
struct Built {
    QTextDocument document;
    std::vector<QString> imageLookups;
    PreviewDocumentBuilder builder{document, testStyle(), [this](const QString& path) {
                                       imageLookups.push_back(path);
                                       return PreviewImageState{};
                                   }};

    QTextBlock textBlock(std::size_t index) const { return builder.firstTextBlock(index); }
    // This is the format of the first fragment only, so the block must have some text: an empty
    // one has no fragment to read.
    QTextCharFormat charFormat(std::size_t index) const {
        return textBlock(index).begin().fragment().charFormat();
    }
    // Every QTextBlock's text and visibility, in order.
    QStringList shape() const { return shapeOf(document); }
    // Static, so that a test with a document and builder of its own can use it too.
    static QStringList shapeOf(const QTextDocument& document) {
        QStringList lines;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            lines << (b.isVisible() ? "" : "hidden:") + b.text();
        }
        return lines;
    }
};

} // namespace builder_fixture

using namespace builder_fixture;
