/*
 * Checks which route a link clicked in the preview takes, by comparing what routePreviewLink
 * returns with an expected PreviewLinkRoute. QTest calls routes_data first to fill a table of URL
 * strings and expected routes, then runs routes once per row. The rows cover links inside the
 * notes, file URLs, web and mail addresses, and links that must do nothing.
 */
#include "preview/PreviewLinks.h"

#include <QTest>

using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkTarget;
using quillet::app::PreviewLinkRoute;
using quillet::app::routePreviewLink;
namespace previewLink = quillet::app::previewLink;

// Lets QTest store the route in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(PreviewLinkRoute)

namespace {

// Target and anchor are given as decoded text, the form expected after routing.
PreviewLinkRoute follow(FfiLinkKind kind, std::string target, std::optional<std::string> anchor) {
    return previewLink::Follow{FfiLinkTarget{kind, std::move(target), std::move(anchor), 0, 0}};
}

} // namespace

class PreviewLinksTest : public QObject {
    Q_OBJECT
private slots:
    // The column names and types must match the QFETCH calls in routes, or the fetch fails at run
    // time.
    void routes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<PreviewLinkRoute>("route");
        const auto relative = FfiLinkKind::relative;
        const auto wiki = FfiLinkKind::wiki;

        QTest::newRow("path with anchor") << "quillet-rel:My%20Notes/plan.md#Next"
                                          << follow(relative, "My Notes/plan.md", "Next");
        QTest::newRow("encoded wiki name")
            << "quillet-rel:Project%20Ideas" << follow(wiki, "Project Ideas", std::nullopt);
        QTest::newRow("markdown file name")
            << "quillet-rel:notes.md" << follow(relative, "notes.md", std::nullopt);
        // Unlike a.md%23part, where the target loses its anchor, a link with nothing before the
        // hash keeps "#Setup" whole and also gives "Setup" as anchor.
        QTest::newRow("anchor only keeps the hash in the target")
            << "quillet-rel:%23Setup" << follow(wiki, "#Setup", "Setup");
        // A hash with nothing after it must give no anchor, not an empty string.
        QTest::newRow("empty anchor")
            << "quillet-rel:a.md%23" << follow(relative, "a.md", std::nullopt);
        // The preview's link holds the destination as written, encoded once
        // more: its own escapes are read after the anchor is split off.
        QTest::newRow("escapes of the destination")
            << "quillet-rel:My%2520Notes/plan.md%23Part%2520%25231"
            << follow(relative, "My Notes/plan.md", "Part #1");
        // Decoding once gives c%23/a.md#part; the split at the hash leaves c%23/a.md, which
        // decodes to c#/a.md. Decoding twice before the split would cut the name at c.
        QTest::newRow("encoded hash stays in the name")
            << "quillet-rel:c%2523/a.md%23part" << follow(relative, "c#/a.md", "part");
        QTest::newRow("broken escape kept as written")
            << "quillet-rel:a%ZZb" << follow(wiki, "a%ZZb", std::nullopt);

        QTest::newRow("markdown file opens here")
            << "file:///home/u/notes/b.md"
            << PreviewLinkRoute{previewLink::OpenDocument{QUrl("file:///home/u/notes/b.md")}};
        QTest::newRow("text file opens here")
            << "file:///home/u/todo.txt"
            << PreviewLinkRoute{previewLink::OpenDocument{QUrl("file:///home/u/todo.txt")}};
        // Expects the same route as the notes above: the file's type is not judged at this stage.
        QTest::newRow("other file goes to the open path, which explains")
            << "file:///usr/bin/xterm"
            << PreviewLinkRoute{previewLink::OpenDocument{QUrl("file:///usr/bin/xterm")}};
        QTest::newRow("https") << "https://example.com/a?b=c"
                               << PreviewLinkRoute{
                                      previewLink::OpenExternal{QUrl("https://example.com/a?b=c")}};
        QTest::newRow("http") << "http://example.com"
                              << PreviewLinkRoute{
                                     previewLink::OpenExternal{QUrl("http://example.com")}};
        QTest::newRow("mailto") << "mailto:a@b.org"
                                << PreviewLinkRoute{
                                       previewLink::OpenExternal{QUrl("mailto:a@b.org")}};
        QTest::newRow("other scheme does nothing")
            << "ssh://host" << PreviewLinkRoute{previewLink::Ignore{}};
        QTest::newRow("javascript does nothing")
            << "javascript:alert(1)" << PreviewLinkRoute{previewLink::Ignore{}};
        QTest::newRow("no scheme does nothing")
            << "plain" << PreviewLinkRoute{previewLink::Ignore{}};
    }
    void routes() {
        QFETCH(QString, url);
        QFETCH(PreviewLinkRoute, route);
        // A failure reports the row's name but not the two routes, as QVERIFY sees only a bool.
        QVERIFY(routePreviewLink(QUrl(url)) == route);
    }
};

// Routing needs no window, so the test runs without a display.
QTEST_GUILESS_MAIN(PreviewLinksTest)
#include "preview_links_test.moc"
