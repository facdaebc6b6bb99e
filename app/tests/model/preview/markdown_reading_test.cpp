// One reading of each Markdown fact: the same inputs go through the core's
// block index, the preview (its model and the document it writes) and the
// HTML export, and each tells the same story of images, lists, reference
// links and code fences.
#include "CoreDocument.h"
#include "document/PreviewModel.h"
#include "preview/PreviewDocumentBuilder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using quillet::api::FfiBlock;
using quillet::api::FfiBlockKind;
using quillet::app::PreviewBlock;
using quillet::app::PreviewDocumentBuilder;
using quillet::app::PreviewImageState;
using quillet::app::PreviewModel;
using quillet::app::PreviewRenderedBlock;
using quillet::app::PreviewStyle;
using quillet::app::testing::CoreDocument;

namespace {

// What each reader makes of a document, in the same words.
struct Readings {
    QStringList index;
    QStringList preview;
    QStringList exported;
};

// Lists as "list <items> <tight|loose>", one per top-level list.
QString listWords(int items, bool loose) {
    // The count must stay the second word: the readers below take it back out with section(' ', 1,
    // 1) to add an item, turning "list 2 tight" into "list 3 tight".
    return QString("list %1 %2").arg(items).arg(loose ? "loose" : "tight");
}

// Walks the blocks in order and joins neighbouring items that carry the same list value into one
// entry. The row with a nested list expects a single entry, so this relies on nested items having
// no list item block of their own.
QStringList indexReading(const CoreDocument& core) {
    QStringList out;
    const std::vector<FfiBlock> blocks = core.blocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const FfiBlockKind& kind = blocks[i].kind;
        if (const auto* item = std::get_if<FfiBlockKind::listItem>(&kind.value)) {
            const auto* before =
                i > 0 ? std::get_if<FfiBlockKind::listItem>(&blocks[i - 1].kind.value) : nullptr;
            if (before && before->list == item->list) {
                // The block before was an item of this list, so the last entry is sure to be its
                // count. The looseness is taken afresh from each item, and the last one stands.
                out.last() = listWords(out.last().section(' ', 1, 1).toInt() + 1, item->looseList);
            } else {
                out << listWords(1, item->looseList);
            }
        } else if (const auto* fence = std::get_if<FfiBlockKind::codeFence>(&kind.value)) {
            // A fence without a language reads as "-", the word the export reader uses for it too.
            out << "fence " + QString::fromStdString(fence->lang.value_or("-"));
        }
    }
    return out;
}

// Runs the whole text through the model and the builder, then reads back what was built: images,
// lists and fences from the rendered blocks, links from the text document itself. The image
// callback returns a default state, so no picture is loaded here.
QStringList previewReading(const CoreDocument& core) {
    PreviewModel model(core.document);
    model.load(0, core.length(), core.document->revision());
    QTextDocument document;
    PreviewDocumentBuilder builder(document, PreviewStyle{},
                                   [](const QString&) { return PreviewImageState{}; });
    std::vector<PreviewBlock> blocks;
    for (const PreviewBlock& block : model.visibleBlocks()) {
        blocks.push_back(block);
    }
    builder.update(blocks, core.base());
    QStringList out;
    const QString folder = core.folder.path() + u'/';
    const std::vector<PreviewRenderedBlock>& rendered = builder.blocks();
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const PreviewRenderedBlock& r = rendered[i];
        for (const QString& path : r.imagePaths) {
            // Paths are absolute, so the folder is cut off to leave the name as the rows spell it.
            // The copy is needed because remove changes the string it is called on.
            out << "image " + QString(path).remove(folder);
        }
        // Only a block decorated with a marker counts as an item. Adding to the count needs the
        // list's entry to be the last one, so a row shouldn't put images or links inside the items
        // of a longer list.
        if (r.decoration == quillet::app::PreviewDecoration::marker) {
            if (i > 0 && quillet::app::continuesList(rendered[i - 1].block, r.block)) {
                out.last() = listWords(out.last().section(' ', 1, 1).toInt() + 1, r.looseList);
            } else {
                out << listWords(1, r.looseList);
            }
        }
        if (const auto* fence = std::get_if<FfiBlockKind::codeFence>(&r.block.kind.value)) {
            out << "fence " + QString::fromStdString(fence->lang.value_or("-"));
        }
        // One rendered block may span several text blocks, so this goes on until the position
        // passes the rendered block's end. A fragment is a run of one character format, so a link
        // with mixed formatting would give one entry for each run.
        for (QTextBlock b = builder.firstTextBlock(i);
             b.isValid() && b.position() < r.position + r.length; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor()) {
                    out << "link " + it.fragment().text() + " -> " + format.anchorHref();
                }
            }
        }
    }
    return out;
}

// Reads the facts back from the HTML by matching its tags in document order. The text before the
// body is cut off first so that nothing in the head can match.
QStringList exportReading(const CoreDocument& core) {
    const QString html = QString::fromStdString(core.document->exportHtml(false));
    const QString body = html.mid(html.indexOf("<body"));
    QStringList out;
    // Groups: 1 image source, 2 link target, 3 link text, 4 fence language, 5 the slash of a
    // closing list tag, 6 the list tag, 7 a paragraph opening right after an item. Link text stops
    // at the first tag, so a link with markup inside it is not matched. Being static, the pattern
    // is compiled once for all rows.
    static const QRegularExpression pieces(
        QStringLiteral("<img src=\"([^\"]*)\"|<a href=\"([^\"]*)\">([^<]*)</a>"
                       "|<code class=\"language-([^\"]*)\"|<pre><code>|<(/?)(ul|ol)\\b[^>]*>"
                       "|<li>(<p>)?"));
    // Number of lists open at this point. Items count only at depth 1: for "- a", nested "- b" and
    // "- c", then "- d", the inner list raises it to 2, its two items are skipped, and the result
    // is "list 2 tight".
    int depth = 0;
    for (auto it = pieces.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(1) > 0 || m.captured(0).startsWith("<img")) {
            // Decoded because the source is a URL: "my%20pic.png" has to match the preview's file
            // name "my pic.png".
            out << "image " + QUrl::fromPercentEncoding(m.captured(1).toUtf8());
        } else if (m.captured(0).startsWith("<a ")) {
            out << "link " + m.captured(3) + " -> " + m.captured(2);
        } else if (m.captured(0).startsWith("<code class")) {
            out << "fence " + m.captured(4);
        } else if (m.captured(0) == "<pre><code>") {
            out << "fence -";
        } else if (!m.captured(6).isEmpty()) {
            depth += m.captured(5).isEmpty() ? 1 : -1;
            // A top-level list starts with no items, and each of its item tags then adds one.
            if (depth == 1 && m.captured(5).isEmpty()) {
                out << listWords(0, false);
            }
        } else if (depth == 1) {
            // A loose list has its items' text wrapped in paragraphs, so a paragraph right after
            // the item tag means loose. Each item overwrites the word, and the last one decides.
            out.last() =
                listWords(out.last().section(' ', 1, 1).toInt() + 1, !m.captured(7).isEmpty());
        }
    }
    return out;
}

} // namespace

class MarkdownReadingTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a text and the entries expected from it, in document order. Looseness belongs
    // to the whole top-level list: one blank line between items, or between two paragraphs of an
    // item, makes it loose, while a blank line inside a nested list does not. The long list counts
    // its first item plus 1500 repeats, giving 1501.
    void everyReaderTellsTheSame_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("reading");
        QTest::newRow("two images in a paragraph") << "![a](one.png) ![b](two.png)\n"
                                                   << QStringList{"image one.png", "image two.png"};
        QTest::newRow("an image in angle brackets") << "![a](<my pic.png>)\n"
                                                    << QStringList{"image my pic.png"};
        QTest::newRow("an escaped image path") << "![a](my%20pic.png \"Title\")\n"
                                               << QStringList{"image my pic.png"};
        QTest::newRow("an image defined further down") << "![a][pic]\n\n[pic]: one.png\n"
                                                       << QStringList{"image one.png"};
        QTest::newRow("a reference link defined further down")
            << "See [the site][ref].\n\n[ref]: https://example.org/\n"
            << QStringList{"link the site -> https://example.org/"};
        QTest::newRow("a tight list") << "- a\n- b\n" << QStringList{"list 2 tight"};
        QTest::newRow("a blank line between items") << "- a\n- b\n\n- c\n"
                                                    << QStringList{"list 3 loose"};
        QTest::newRow("two paragraphs in an item") << "- a\n\n  more\n- b\n"
                                                   << QStringList{"list 2 loose"};
        QTest::newRow("loose only inside a nested list") << "- a\n  - b\n\n  - c\n- d\n"
                                                         << QStringList{"list 2 tight"};
        // Markdown ends a list when the bullet character changes, even with no blank line between;
        // the same goes for the change from "." to ")" below.
        QTest::newRow("another bullet starts another list")
            << "- a\n- b\n* c\n"
            << QStringList{"list 2 tight", "list 1 tight"};
        QTest::newRow("another delimiter starts another list")
            << "1. a\n2. b\n3) c\n"
            << QStringList{"list 2 tight", "list 1 tight"};
        // Thousands of items: the far ones still belong to the first item's
        // list, loose for the blank line at its start.
        QTest::newRow("a long list")
            << "1. a\n\n" + QString("1. b\n").repeated(1500) << QStringList{"list 1501 loose"};
        // Only the first word after the fence is the language; the title is dropped.
        QTest::newRow("a fence with a title") << "```js title\nx\n```\n" << QStringList{"fence js"};
        // A fence is a run of one character, so the tilde after the backticks already belongs to
        // the language.
        QTest::newRow("a fence of mixed runs") << "```~js\nx\n```\n" << QStringList{"fence ~js"};
        // Backticks can't close a fence of tildes, so the middle line is plain content and its
        // "py" must not show up.
        QTest::newRow("a fence's line inside another fence") << "~~~\n```py\n~~~\n"
                                                             << QStringList{"fence -"};
    }
    void everyReaderTellsTheSame() {
        QFETCH(QString, text);
        QFETCH(QStringList, reading);
        const CoreDocument core(text);
        // Empty files stand in for the pictures the rows name, and they are in place before any
        // reader runs.
        for (const char* name : {"one.png", "two.png", "my pic.png"}) {
            QFile image(core.folder.filePath(name));
            QVERIFY(image.open(QIODevice::WriteOnly));
        }
        // The index holds the lists and fences; images and links are in the runs.
        QCOMPARE(indexReading(core), reading.filter(QRegularExpression("^(list|fence) ")));
        QCOMPARE(previewReading(core), reading);
        QCOMPARE(exportReading(core), reading);
    }

    // The editor's fence language is the core's too.
    void theCaretsFenceLanguageIsTheIndexs() {
        const CoreDocument core("```~js title\nx\n```\n");
        // Offset 14 is just after the "x": the opening line takes 0 to 12 with its line break, and
        // the "x" is at 13. The caret is therefore inside the fence, not on its opening line.
        const std::optional<quillet::api::FfiContext> context = core.document->contextAt(14);
        QVERIFY(context && context->codeFence);
        QCOMPARE(context->codeFence->lang, std::optional<std::string>("~js"));
    }
};

// The preview reading fills a text document, whose fonts need a GUI application object; QTEST_MAIN
// creates one before the slots run.
QTEST_MAIN(MarkdownReadingTest)
#include "markdown_reading_test.moc"
