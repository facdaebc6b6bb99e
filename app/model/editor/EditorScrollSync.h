// The editor's half of scroll synchronisation: when the user scrolls the
// editor of a tab in split mode, it publishes where the editor's reading
// position lies into the tab's scrollSyncRequest; when the preview publishes,
// it scrolls the editor to the same place. The text view is reached only
// through EditorScrollGeometry, so all of this runs on a fake in tests.
#pragma once

#include "document/ScrollSync.h"
#include "document/ScrollSyncState.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillet::app {

class DocumentTab;
class Scheduler;
class TextSpans;
struct SpanBlock;

// The editor's scroll geometry, in pixels of the text's content (y grows
// downwards from the top of the text) and in the core's UTF-16 offsets.
class EditorScrollGeometry {
public:
    virtual ~EditorScrollGeometry() = default;
    // The top of the visible text, at least 0.
    virtual double offset() const = 0;
    virtual double viewportHeight() const = 0;
    virtual double contentHeight() const = 0;
    // The document's length.
    virtual std::uint64_t length() const = 0;
    // The y of an offset, measuring only the text around it; none when it
    // cannot be measured.
    virtual std::optional<double> yPosition(std::uint64_t offset) const = 0;
    // The offset of the text at a y.
    virtual std::uint64_t characterOffset(double y) const = 0;
    // A source line (the text between two line breaks, wrapped into one or
    // more lines of the view): its number, 0 for the text's first, and the
    // y of its top and bottom, measuring only that line.
    struct SourceLine {
        std::uint64_t number = 0;
        double top = 0;
        double bottom = 0;
    };
    // The source line holding an offset.
    virtual std::optional<SourceLine> sourceLineAt(std::uint64_t offset) const = 0;
    virtual std::optional<SourceLine> sourceLine(std::uint64_t number) const = 0;
    // Lays out the text in view that the view has not laid out yet. A view
    // that lays its text out as it paints it tells of a scroll (a page
    // down) before it paints the text scrolled into view; until then that
    // text's positions, and the content height, are only estimated.
    virtual void layOutShownText() = 0;
    // Scrolls so the visible text starts at y (the view may round it);
    // answers the offset it now shows.
    virtual double scrollTo(double y) = 0;
};

class EditorScrollSync : public QObject {
    Q_OBJECT
public:
    // How many times a request's place is found again in the text that
    // scrolling to it laid out.
    static constexpr int maxLayoutPasses = 8;

    // Notes the editor's current offset as its last programmatic position,
    // and applies each later request of the tab as it comes.
    EditorScrollSync(DocumentTab& tab, std::unique_ptr<EditorScrollGeometry> geometry,
                     Scheduler& scheduler, QObject* parent = nullptr);
    ~EditorScrollSync() override;

    // On by default; turning it on applies the tab's current request.
    void setScrollSyncEnabled(bool enabled);
    bool scrollSyncEnabled() const { return m_enabled; }
    ScrollSyncState& state() { return m_state; }

    // The editor's scroll position changed, by the user or programmatically:
    // stores it in the tab and publishes it when the gates allow.
    void scrolled();
    // Publishes the editor's reading position as the tab's request. An
    // editor scrolled down far enough to show the text's last line is at the
    // end, whatever slack the view keeps below it (the caret following typed
    // text stops a line short of the range's end): the preview goes to its
    // end too, and stays there while the text grows.
    void publishEditorScroll();
    // Scrolls to a request of the preview, once per request id.
    void applyScrollSyncRequest(const std::optional<ScrollSyncRequest>& request);

    // For the editor's own programmatic scrolls (jumps, the restored
    // position): open the window before, note where it ended after.
    void beginProgrammaticScroll() { m_state.beginProgrammaticScroll(); }
    void noteProgrammaticPosition() { m_state.noteProgrammaticPosition(m_geometry->offset()); }

private:
    // The text's last line lies in view.
    bool showsEnd() const;
    // Where a request of the preview puts the editor, kept inside its range.
    double targetOf(const ScrollSyncRequest& request) const;
    // Loads the preview blocks around an offset and measures them.
    TextSpans spansAround(std::uint64_t offset) const;
    // Where the anchor at y (in the text at `offset`) lies among the source
    // lines of a block placed by line; none for another block or an anchor
    // outside its lines.
    std::optional<ScrollSyncLine> lineAt(const SpanBlock& block, std::uint64_t offset,
                                         double y) const;
    // The y of a place among a block's source lines (its last line's end
    // past them).
    std::optional<double> yOfLine(const SpanBlock& block, ScrollSyncLine line) const;

    DocumentTab& m_tab;
    const std::unique_ptr<EditorScrollGeometry> m_geometry;
    ScrollSyncState m_state;
    bool m_enabled = true;
};

} // namespace quillet::app
