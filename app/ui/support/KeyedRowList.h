// Rows of a box layout matched to their items by key across rebuilds: a row
// whose key stays keeps its widget (and its hover, focus or edit state), new
// keys get new rows, rows are put in the keys' order, and rows whose key left
// are hidden and removed with deleteLater(), never deleted at once, since the
// rebuild is often started from inside one of those rows' own handlers.
#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quillet::app {

template <class Key, class Row> class KeyedRowList {
public:
    using Make = std::function<Row*(const Key&)>;
    using Update = std::function<void(Row&, const Key&, int index)>;

    // The rows take the layout's places from `firstIndex` on; widgets before
    // them (a header) stay where they are.
    explicit KeyedRowList(QBoxLayout* layout, int firstIndex = 0)
        : m_layout(layout), m_firstIndex(firstIndex) {}

    // One row per distinct key, in order (a repeated key keeps its first
    // place). `make` builds a missing row (parented by the layout);
    // `update` runs for every row, reused or new, with its position.
    void reconcile(const QList<Key>& keys, const Make& make, const Update& update = {}) {
        QHash<Key, QPointer<Row>> kept;
        QList<Key> order;
        for (const Key& key : keys) {
            if (kept.contains(key)) {
                continue;
            }
            QPointer<Row> row = m_rows.take(key);
            if (!row) {
                row = make(key);
            }
            kept.insert(key, row);
            order << key;
        }
        for (const QPointer<Row>& gone : std::as_const(m_rows)) {
            if (gone) {
                m_layout->removeWidget(gone);
                gone->hide();
                gone->deleteLater();
            }
        }
        m_rows = std::move(kept);
        m_order = std::move(order);
        for (int index = 0; index < m_order.size(); ++index) {
            Row* row = m_rows.value(m_order[index]);
            const int place = m_firstIndex + index;
            if (m_layout->indexOf(row) != place) {
                m_layout->removeWidget(row);
                m_layout->insertWidget(place, row);
            }
            row->show();
            if (update) {
                update(*row, m_order[index], index);
            }
        }
    }

    // The row of the key, or null.
    Row* row(const Key& key) const { return m_rows.value(key); }
    qsizetype count() const { return m_order.size(); }
    // The keys in row order.
    const QList<Key>& keys() const { return m_order; }

private:
    QBoxLayout* const m_layout;
    const int m_firstIndex;
    QHash<Key, QPointer<Row>> m_rows;
    QList<Key> m_order;
};

} // namespace quillet::app
