// Rows of a box layout matched to their items by key across rebuilds: a row
// whose key stays keeps its widget (and its hover, focus or edit state), new
// keys get new rows, rows are put in the keys' order, and rows whose key left
// are hidden and removed with deleteLater(), never deleted at once, since the
// rebuild is often started from inside one of those rows' own handlers.
// With a recycle test, a row whose key left and that passes it is handed to
// a new key instead (in its old order, so rows keep their places) and only
// updated: the keys of a long list often all change at once, and making
// widgets again costs far more than updating them.
#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <utility>

namespace quillet::app {

template <class Key, class Row> class KeyedRowList {
public:
    using Make = std::function<Row*(const Key&)>;
    using Update = std::function<void(Row&, const Key&, int index)>;
    using CanRecycle = std::function<bool(const Row&)>;

    // The rows take the layout's places from `firstIndex` on; widgets before
    // them (a header) stay where they are.
    explicit KeyedRowList(QBoxLayout* layout, int firstIndex = 0)
        : m_layout(layout), m_firstIndex(firstIndex) {}

    // Rows that pass the test may serve new keys; `update` must then show
    // the new key's item in full.
    void setRecycling(CanRecycle canRecycle) { m_canRecycle = std::move(canRecycle); }

    // One row per distinct key, in order (a repeated key keeps its first
    // place). `make` builds a missing row (parented by the layout);
    // `update` runs for every row, reused or new, with its position.
    void reconcile(const QList<Key>& keys, const Make& make, const Update& update = {}) {
        const QList<std::pair<Key, QPointer<Row>>> spare = spareRows(keys);
        qsizetype nextSpare = 0;
        QHash<Key, QPointer<Row>> kept;
        QList<Key> order;
        for (const Key& key : keys) {
            if (kept.contains(key)) {
                continue;
            }
            QPointer<Row> row = m_rows.take(key);
            if (!row && nextSpare < spare.size()) {
                m_rows.remove(spare[nextSpare].first);
                row = spare[nextSpare++].second;
            }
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
    // The live rows whose keys left and that may be recycled, in row order.
    QList<std::pair<Key, QPointer<Row>>> spareRows(const QList<Key>& keys) const {
        QList<std::pair<Key, QPointer<Row>>> spare;
        if (!m_canRecycle) {
            return spare;
        }
        QSet<Key> staying(keys.begin(), keys.end());
        for (const Key& key : m_order) {
            const QPointer<Row> row = m_rows.value(key);
            if (row && !staying.contains(key) && m_canRecycle(*row)) {
                spare.append({key, row});
            }
        }
        return spare;
    }

    QBoxLayout* const m_layout;
    const int m_firstIndex;
    QHash<Key, QPointer<Row>> m_rows;
    QList<Key> m_order;
    CanRecycle m_canRecycle;
};

} // namespace quillet::app
