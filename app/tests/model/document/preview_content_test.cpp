/*
 * Checks the helpers that turn a note's text into what the preview draws: measuring and splitting
 * lines, finding a paragraph's images, percent-encoding paths, and turning inline runs into pieces
 * and pieces into character formats. A method whose name ends in _data fills a table, and QtTest
 * runs the method of the same name once for each of its rows. The image rows are real Markdown
 * parsed by the core, while the run tests build their input by hand, so a failure there cannot
 * come from the parser. The tests share no state and can run in any order.
 */
#include "CoreDocument.h"
#include "document/PreviewContent.h"

#include <QTest>

using quillet::api::FfiBlockMarkup;
using quillet::api::FfiInlineRun;
using quillet::app::InlineColour;
using quillet::app::InlineIntent;
using quillet::app::InlineIntents;
using quillet::app::InlinePalette;
using quillet::app::InlinePiece;
using quillet::app::PreviewImageSource;
namespace content = quillet::app;

// QtTest stores table cells by meta type, so the two struct types used as columns below,
// FfiInlineRun and InlinePiece, have to be known to it.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<PreviewImageSource>)
Q_DECLARE_METATYPE(std::optional<QUrl>)
Q_DECLARE_METATYPE(FfiInlineRun)
Q_DECLARE_METATYPE(InlinePiece)

namespace {

// The count is in UTF-16 units, since a QChar is one unit, and so is the limit the long-line rows
// are built around.
QString repeated(QChar c, qsizetype count) {
    return QString(count, c);
}

// The initialiser is positional: a field added to FfiInlineRun or moved in it shifts these values.
// Tests start from this bare run and set the fields they are about.
FfiInlineRun run(std::string text) {
    return FfiInlineRun{std::move(text), false, false, false, false, {}, {}, {}};
}

} // namespace

namespace QTest {
// QCOMPARE prints values through these specialisations when it fails. QtTest frees the returned
// text with delete[], so it has to come from qstrdup.
template <> char* toString(const std::optional<PreviewImageSource>& source) {
    if (!source) {
        return qstrdup("none");
    }
    const QString text =
        source->isLocal() ? "local " + source->url().toString() : "unavailable " + source->reason();
    return qstrdup(text.toUtf8().constData());
}
// The quotes tell an empty string from a missing one, which prints as none. The joined bytes are a
// temporary that lives until qstrdup has copied them.
template <> char* toString(const std::optional<QString>& text) {
    return qstrdup(text ? ('"' + text->toUtf8() + '"').constData() : "none");
}
} // namespace QTest

class PreviewContentTest : public QObject {
    Q_OBJECT
private slots:
    // A line is very long from 10001 UTF-16 units on; 10000 still pass. The rows check that length
    // is taken per line and in units, not in characters or over the whole text.
    void veryLongLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        const QString limit = repeated(u'x', 10000);
        QTest::newRow("exactly the limit") << limit << false;
        QTest::newRow("one unit more") << limit + u'x' << true;
        // With its carriage return the first line would be 10001 units and count as too long.
        QTest::newRow("carriage return not counted") << limit + "\r\nshort" << false;
        QTest::newRow("a later line") << "a\n" + limit + "xx\nb" << true;
        // 27003 units in all, but no line has more than 9000.
        QTest::newRow("short lines, long text")
            << (repeated(u'x', 9000) + u'\n').repeated(3) << false;
        // 5001 emoji are 10002 units, over the limit, though far fewer characters than it.
        QTest::newRow("surrogate pairs count twice") << QString("😀").repeated(5001) << true;
    }
    void veryLongLines() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(content::hasVeryLongLine(text), expected);
    }

    // One carriage return goes with the line feed after it: "b\r\r\n" keeps the first of its two.
    // A line feed at the very end opens one more, empty line, so the count is line feeds plus one.
    void displayLinesSplitAtLineFeeds() {
        QCOMPARE(content::displayLines(u"a\r\nb\r\r\nc\n"), QStringList({"a", "b\r", "c", ""}));
        QCOMPARE(content::displayLines(u"one"), QStringList({"one"}));
    }

    // What the core reads of a paragraph's images, and where the app finds
    // each: a paragraph of nothing but images shows each of them.
    void imageSources_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QStringList>("expected"); // "local <path>" or "unavailable <reason>"
        // Both helpers give lists of one entry, so that a row with two images can join them with +
        // in the order of the images.
        const auto local = [](const QString& path) { return QStringList{"local " + path}; };
        const auto unavailable = [](const char16_t* reason) {
            return QStringList{"unavailable " + QString::fromUtf16(reason)};
        };
        namespace reason = quillet::app::imageReason;

        QTest::newRow("file in the folder") << "![a](pic.png)" << true << local("pic.png");
        QTest::newRow("surrounding white space") << "\n![a](pic.png)  \n\n"
                                                 << true << local("pic.png");
        // Dot segments are resolved before the folder is checked: this path leaves x again and
        // stays inside, while the next one ends above the folder and is refused.
        QTest::newRow("dot segments inside") << "![a](x/../pic.png)" << true << local("pic.png");
        QTest::newRow("climbing out") << "![a](../pic.png)" << true << unavailable(reason::outside);
        QTest::newRow("absolute elsewhere")
            << "![a](/etc/pic.png)" << true << unavailable(reason::outside);
        QTest::newRow("percent-encoded blank")
            << "![a](my%20pic.png)" << true << local("my pic.png");
        QTest::newRow("angle brackets") << "![a](<my pic.png>)" << true << local("my pic.png");
        QTest::newRow("title") << "![a](pic.png \"A title\")" << true << local("pic.png");
        QTest::newRow("brackets in the description")
            << "![a [b]](pic.png)" << true << local("pic.png");
        QTest::newRow("styled description") << "![a *b* c](pic.png)" << true << local("pic.png");
        // A URL scheme may not hold an underscore, so the whole destination is a relative path and
        // the colon is part of the file name.
        QTest::newRow("underscore before a colon is no scheme")
            << "![a](my_pic:1.png)" << true << local("my_pic:1.png");
        QTest::newRow("two images")
            << "![a](one.png) ![b](two.png)" << true << local("one.png") + local("two.png");
        QTest::newRow("one of them remote")
            << "![a](one.png)\n![b](https://example.com/b.png)" << true
            << local("one.png") + unavailable(reason::remote);
        QTest::newRow("reference defined below")
            << "![a][pic]\n\n[pic]: pic.png" << true << local("pic.png");
        QTest::newRow("web") << "![a](https://example.com/a.png)" << true
                             << unavailable(reason::remote);
        // A scheme other than file counts as remote, even one such as data: that would need no
        // network.
        QTest::newRow("other scheme")
            << "![a](data:image/png;base64,AA)" << true << unavailable(reason::remote);
        QTest::newRow("protocol-relative")
            << "![a](//example.com/a.png)" << true << unavailable(reason::remote);
        // A file URL may point outside the note's folder, unlike the plain absolute path above.
        // Its dot segments are resolved too.
        QTest::newRow("file URL anywhere")
            << "![a](file:///etc/a/../pic.png)" << true << QStringList{"local /etc/pic.png"};
        // Schemes are matched without regard to case, and an absolute URL needs no base folder.
        QTest::newRow("file URL in capitals, no base")
            << "![a](FILE:///tmp/p%20q.png)" << false << QStringList{"local /tmp/p q.png"};
        QTest::newRow("file URL of another host")
            << "![a](file://host/p.png)" << true << unavailable(reason::remote);
        QTest::newRow("no base folder")
            << "![a](pic.png)" << false << unavailable(reason::unreadable);
        QTest::newRow("empty destination") << "![a]()" << true << QStringList{};
        // Text beside the image makes this an ordinary paragraph, so no image is reported, not
        // even the one that is there.
        QTest::newRow("text after the image") << "![a](pic.png) and more" << true << QStringList{};
        // The blank between the brackets breaks the image syntax, which leaves plain text.
        QTest::newRow("no destination") << "![a] (pic.png)" << true << QStringList{};
        QTest::newRow("plain prose") << "pic.png" << true << QStringList{};
        QTest::newRow("link, not image") << "[a](pic.png)" << true << QStringList{};
    }
    void imageSources() {
        QFETCH(QString, text);
        QFETCH(bool, withBase);
        QFETCH(QStringList, expected);
        const quillet::app::testing::CoreDocument core(text);
        const std::vector<FfiBlockMarkup> markup = core.markup();
        // The sources are read from the first entry alone, so a row's text has to give exactly
        // one, also where a reference definition follows the paragraph.
        QCOMPARE(markup.size(), std::size_t(1));
        const QString folder = core.folder.path() + u'/';
        QStringList sources;
        for (const quillet::api::FfiImageTarget& image : content::paragraphImages(markup[0].runs)) {
            const PreviewImageSource source = content::resolveImageSource(
                image, withBase ? std::optional(core.base()) : std::nullopt);
            // The folder is cut from the path so that rows can name files relative to it. A path
            // outside it, such as /etc/pic.png, stays absolute.
            sources << (source.isLocal()
                            ? "local " + source.url().toLocalFile().replace(folder, QString())
                            : "unavailable " + source.reason());
        }
        QCOMPARE(sources, expected);
    }

    // Slashes stay, as they part the folders; "#", "?" and "%" are escaped, or a URL would read
    // them as a fragment, a query or an escape. Other characters go out as their UTF-8 bytes, so é
    // becomes %C3%A9.
    void percentEncoding() {
        QCOMPARE(content::percentEncodedPath(u"My Note#sec/x.md"), "My%20Note%23sec/x.md");
        QCOMPARE(content::percentEncodedPath(u"a;b?c%d[e]"), "a%3Bb%3Fc%25d%5Be%5D");
        QCOMPARE(content::percentEncodedPath(u"-._~!$&'()*+,=:@/Az09"), "-._~!$&'()*+,=:@/Az09");
        QCOMPARE(content::percentEncodedPath(u"é😀"), "%C3%A9%F0%9F%98%80");
        // Half of a surrogate pair has no UTF-8 form, so the result is no path at all rather than
        // a damaged one.
        const QString lone(QChar(0xD800));
        QCOMPARE(content::percentEncodedPath(lone), std::nullopt);
        const QString text = "Ünï code/50% #1";
        QCOMPARE(QUrl::fromPercentEncoding(content::percentEncodedPath(text)->toUtf8()), text);
    }

    void inlineRuns_data() {
        QTest::addColumn<FfiInlineRun>("run");
        QTest::addColumn<InlinePiece>("expected");

        FfiInlineRun plain = run("plain");
        QTest::newRow("plain") << plain << InlinePiece{"plain", {}, {}, InlineColour::ink};

        FfiInlineRun styled = run("all");
        styled.emphasis = styled.strong = styled.code = styled.strikethrough = true;
        // The four flags combine as bits: 1, 2, 4 and 32 give 39.
        QTest::newRow("every flag")
            << styled
            << InlinePiece{"all", InlineIntents::fromInt(1 | 2 | 4 | 32), {}, InlineColour::ink};

        // A footnote reference replaces the run's text, link and strong flag: what is left is its
        // label in brackets, as code in the accent colour.
        FfiInlineRun footnote = run("ignored");
        footnote.footnote = "note";
        footnote.strong = true;
        footnote.link = "https://example.com";
        QTest::newRow("footnote") << footnote
                                  << InlinePiece{
                                         "[note]", InlineIntent::code, {}, InlineColour::accent};

        FfiInlineRun web = run("site");
        web.link = "https://example.com/a?b=1#top";
        QTest::newRow("link with a scheme")
            << web
            << InlinePiece{"site", {}, QUrl("https://example.com/a?b=1#top"), InlineColour::ink};

        // A target without a scheme gets quillet-rel. Its "#" is escaped to %23, so the anchor
        // stays in the path instead of becoming the URL's fragment.
        FfiInlineRun relative = run("see");
        relative.link = "My Notes/plan.md#Next steps";
        QTest::newRow("file and anchor")
            << relative
            << InlinePiece{"see",
                           {},
                           QUrl("quillet-rel:My%20Notes/plan.md%23Next%20steps"),
                           InlineColour::ink};

        FfiInlineRun wiki = run("w");
        wiki.link = "Page";
        wiki.emphasis = true;
        QTest::newRow("bare name") << wiki
                                   << InlinePiece{"w", InlineIntent::emphasized,
                                                  QUrl("quillet-rel:Page"), InlineColour::ink};

        // An image among text is shown as its description in the secondary colour, without a link
        // to the file.
        FfiInlineRun image = run("alt text");
        image.image = quillet::api::FfiImageTarget{"pic.png", {}, "pic.png", false};
        QTest::newRow("inline image")
            << image << InlinePiece{"alt text", {}, {}, InlineColour::secondary};
    }
    void inlineRuns() {
        QFETCH(FfiInlineRun, run);
        QFETCH(InlinePiece, expected);
        const InlinePiece piece = content::attributedText(run);
        QCOMPARE(piece.text, expected.text);
        QCOMPARE(piece.intents.toInt(), expected.intents.toInt());
        // Links are compared fully encoded, since a "#" and a %23 mean different targets and must
        // not look alike here.
        QCOMPARE(piece.link.toString(QUrl::FullyEncoded),
                 expected.link.toString(QUrl::FullyEncoded));
        QCOMPARE(piece.colour, expected.colour);
    }

    // These targets are complete URLs already: escaping them again would turn %20 into %2520.
    void linkWithSchemeStaysAsWritten() {
        FfiInlineRun web = run("x");
        for (const char* target :
             {"https://example.com/a%20b?q=1#frag", "mailto:me@example.com", "file:///tmp/a.md"}) {
            web.link = target;
            QCOMPARE(content::attributedText(web).link.toString(QUrl::FullyEncoded),
                     QString(target));
        }
    }

    void runsKeepTheirOrder() {
        FfiInlineRun bold = run("b");
        bold.strong = true;
        const std::vector<InlinePiece> pieces =
            content::inlineRunsAttributedText({run("a"), bold, run("c")});
        // There is one piece for each run: neighbours are not merged, even where their formats
        // agree.
        QCOMPARE(pieces.size(), 3u);
        QCOMPARE(pieces[0].text + pieces[1].text + pieces[2].text, "abc");
        QCOMPARE(pieces[1].intents.toInt(), int(InlineIntent::stronglyEmphasized));
        QVERIFY(content::inlineRunsAttributedText({}).empty());
    }

    void characterFormats() {
        // The checks below tie the colours to their roles: blue for accent, grey for secondary,
        // yellow for the fill behind code.
        const InlinePalette palette{Qt::blue, Qt::gray, Qt::yellow};
        const InlinePiece all{"x", InlineIntents::fromInt(1 | 2 | 4 | 32),
                              QUrl("quillet-rel:a%20b.md%23c"), InlineColour::accent};
        const QTextCharFormat format = all.charFormat(palette);
        QVERIFY(format.fontItalic());
        QCOMPARE(format.fontWeight(), int(QFont::Bold));
        QVERIFY(format.fontFixedPitch());
        QVERIFY(format.fontStrikeOut());
        QVERIFY(format.isAnchor());
        QCOMPARE(format.anchorHref(), "quillet-rel:a%20b.md%23c");
        QCOMPARE(format.foreground().color(), QColor(Qt::blue));
        // Inline code sits on a fill of its own.
        QCOMPARE(format.background().color(), QColor(Qt::yellow));

        const QTextCharFormat plain =
            InlinePiece{"y", {}, {}, InlineColour::ink}.charFormat(palette);
        QVERIFY(!plain.fontItalic() && !plain.fontStrikeOut() && !plain.fontFixedPitch());
        QVERIFY(!plain.isAnchor());
        // Ink sets no brush at all, which leaves the colour to whatever draws the text. Asking for
        // the colour would not show this, as an unset brush reports black.
        QVERIFY(!plain.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!plain.hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(InlinePiece({"z", {}, {}, InlineColour::secondary})
                     .charFormat(palette)
                     .foreground()
                     .color(),
                 QColor(Qt::gray));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PreviewContentTest)
#include "preview_content_test.moc"
