// The state every keyboard overlay shares: the query typed into its field,
// the highlighted row and the keys that move it, and the rows the panel lists
// (or, when there are none, the message it shows instead). A model lives
// as long as its overlay is on show; the next showing starts a new one.
#pragma once

#include "support/Observable.h"
#include "workspace/OverlayHost.h"

#include <QObject>
#include <QString>

namespace quillet::app {

// One row of an overlay's list: the text on the left, an optional detail on
// the right (a count, a shortcut), and how the text is shortened when it
// does not fit.
struct OverlayRow {
    QString text;
    QString detail;
    Qt::TextElideMode elide = Qt::ElideRight;

    bool operator==(const OverlayRow&) const = default;
};

class OverlayModel : public QObject {
    Q_OBJECT
public:
    const QString& query() const { return m_query; }
    // A query that differs from the current one moves the highlight to the
    // first row, then computes the rows again, at once.
    void setQuery(const QString& query);

    // The highlighted row; 0 on show.
    int selected() const { return m_selected; }
    void setSelected(int row) {
        assignIfChanged(m_selected, row, this, &OverlayModel::selectedChanged);
    }
    // The Up and Down arrows: one row, never above the first or below the
    // last (0 with no rows).
    void moveSelectionUp();
    void moveSelectionDown();

    virtual int rowCount() const = 0;
    virtual OverlayRow row(int index) const = 0;
    // What the panel shows in place of an empty list.
    virtual QString emptyMessage() const = 0;
    virtual QString placeholder() const = 0;

    // Computes the rows for the query (also on show, for the empty query).
    virtual void refresh() = 0;
    // The Return key: acts on the highlighted row; nothing when no row is
    // highlighted.
    virtual void submit() = 0;
    // A click on a row: highlights it, then acts on it as Return does.
    void activate(int row);
    // Escape or a click beside the panel.
    void close() { m_host.closeOverlay(); }

signals:
    void queryChanged();
    void selectedChanged();
    // The rows, the message or the placeholder may differ.
    void resultsChanged();

protected:
    explicit OverlayModel(OverlayHost& host, QObject* parent = nullptr)
        : QObject(parent), m_host(host) {}

    OverlayHost& host() const { return m_host; }
    bool isSelectedRow() const { return m_selected >= 0 && m_selected < rowCount(); }

private:
    OverlayHost& m_host;
    QString m_query;
    int m_selected = 0;
};

} // namespace quillet::app
