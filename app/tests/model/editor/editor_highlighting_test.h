// The editor highlighting's tests, one Qt Test class in two files: the
// background parse of long code fences in editor_highlighting_fences.cpp,
// everything else in editor_highlighting_test.cpp.
#pragma once

#include "EditorHarness.h"
#include "client/proxies.h"
#include "editor/EditorHighlighting.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <memory>
#include <vector>

namespace editor_highlighting_fixture {

using namespace quillet::app;
using quillet::api::FfiHighlight;
using quillet::api::FfiHighlightSpan;
using quillet::api::FfiTextRange;
using quillet::api::FfiTocItem;
using quillet::api::FfiTokenKind;

// The highlighting of a bare document loaded from a fake core document; the
// view shows the whole text unless a test says otherwise.
struct Fixture : EditorHarness {
    // Built on the harness's bridge, scheduler and background, which outlive it: members of the
    // derived struct are destroyed before those of the base. A pointer, so that the core's answer
    // can be scripted before it is made.
    std::unique_ptr<EditorHighlighting> highlighting;

    explicit Fixture(const QString& text, std::vector<FfiHighlightSpan> spans = {},
                     std::vector<FfiTextRange> monospace = {},
                     std::vector<FfiTextRange> unspelled = {})
        : EditorHarness(text) {
        // Scripted before the highlighting exists, so that a request made while it is being built
        // gets this answer too. The fields are filled by position, and `monospace` and `unspelled`
        // have the same type: swapping them would still compile.
        core->highlightPreparedScript.fallback = FfiHighlight{
            std::move(spans), 0, false, std::move(monospace), false, std::move(unspelled)};
        highlighting =
            std::make_unique<EditorHighlighting>(*bridge, scheduler, nullptr, background);
    }

    void setOutline(std::vector<FfiTocItem> items) {
        // The outline must be in place before the refresh that asks for it.
        core->tocScript.fallback = std::move(items);
        tab->refreshToc();
    }

    // The style of each styled stretch of the block holding the position,
    // as "start+length:what".
    QStringList stylesAt(int position) const {
        const QTextBlock block = document.findBlock(position);
        QStringList out;
        // A block's length counts its paragraph separator, which is left out. The position must
        // lie in the document, for an invalid block would ask for a length of -1.
        for (const BlockStyle& style :
             highlighting->blockStyles(block.position(), block.length() - 1)) {
            // Token 4, dimmed and misspelt, over three characters from the block's third gives
            // "2+3:4dm"; a monospaced stretch without a token reads "0+6:-c". The flags keep the
            // order d, m, c.
            QString what = style.token ? QString::number(int(*style.token)) : QString("-");
            what += style.dimmed ? "d" : "";
            what += style.misspelt ? "m" : "";
            what += style.monospace ? "c" : "";
            out << QString("%1+%2:%3").arg(style.start).arg(style.length).arg(what);
        }
        return out;
    }

    // One entry for each block in document order, so an index is a block number. Text ending in a
    // line break has an empty last block, which counts: "a\nb\n" gives three entries.
    QList<bool> visibleBlocks() const {
        QList<bool> out;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            out << block.isVisible();
        }
        return out;
    }
};

// The token as `stylesAt` prints it, for building the expected strings.
inline QString kind(FfiTokenKind token) {
    return QString::number(int(token));
}

} // namespace editor_highlighting_fixture

// Qt Test runs the private slots in the order declared here. Each needs its definition in exactly
// one of the two files, since the generated meta-object code refers to them all.
class EditorHighlightingTest : public QObject {
    Q_OBJECT
private slots:
    void paintsTheCoreSpansOfTheVisibleWindow();
    void scrollingColoursOnlyTheNewWindowAndForgetsTheOld();
    void aLongFenceBeforeTheWindowIsParsedInTheBackground();
    void aProvisionalAnswerIsPaintedWhileTheExactParseGoesOn();
    void aLongBackgroundParseReportsBackBetweenTasks();
    void aBackgroundParseOfOlderTextIsNotPainted();
    void aJumpDeepIntoALongFenceIsColouredAtOnce();
    void aFailedRequestKeepsThePaintAndLogs();
    void paintFollowsTypingUntilTheNextPass();
    void aPassRepaintsOnlyWhatChanged();
    // Fills the rows for the test of the same name without "_data". Qt Test pairs them by name
    // alone, so both must be renamed together.
    void typingInsideOrAtTheLineEndOfATokenStretchesIt_data();
    void typingInsideOrAtTheLineEndOfATokenStretchesIt();
    void keysAtAFenceLineEndColourItAsAFreshPassDoes();
    void focusModeDimsOutsideTheCaretSection();
    void signatureChangesRepaintAtOnce();
    void foldsHideTheBodyBlocksWithoutTouchingTextUndoOrCore();
    void foldingTheCaretSectionMovesTheCaretToTheHeadingLine();
    void foldingManySectionsLaysTheTextOutOnce();
    void foldsFollowAnEditUntilTheOutlineIsReadAgain();
    void foldsAfterEditsMatchAFreshReading();
    void textTypedUnderAFoldedEmptyHeadingStaysShown();
    void aCaretMovedIntoAFoldOpensItAtOnce();
    void staleOutlineFoldsNothing();
    void spellingMarksProseButNotCodeLinksAddressesOrFences();
    void codeAndListStepsStayMonospaced_data();
    void codeAndListStepsStayMonospaced();
    void aLineIsSpeltOnceUntilItsTextOrTheDictionaryChanges();
};
