#include "TocItems.h"
#include "sidebar/TocOutlineModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using quillet::app::tocHeading;
using quillet::app::TocNode;
using quillet::app::TocOutline;
using quillet::app::TocOutlineModel;

namespace {

// Guide (Setup (Linux), Usage), Appendix (Notes), Index, with `typed` units
// typed before Setup; `more` adds a heading under Appendix.
std::shared_ptr<TocOutline> guide(std::uint64_t typed = 0, bool more = false) {
    std::vector<quillet::api::FfiTocItem> appendix{tocHeading("Notes", 2, 60 + typed)};
    if (more) {
        appendix.push_back(tocHeading("Errata", 2, 65 + typed));
    }
    return std::make_shared<TocOutline>(std::vector<quillet::api::FfiTocItem>{
        tocHeading("Guide", 1, 0,
                   {tocHeading("Setup", 2, 10 + typed, {tocHeading("Linux", 3, 20 + typed)}),
                    tocHeading("Usage", 2, 40 + typed)}),
        tocHeading("Appendix", 1, 50 + typed, std::move(appendix)),
        tocHeading("Index", 1, 70 + typed)});
}

} // namespace

class TocOutlineModelTest : public QObject {
    Q_OBJECT
private slots:
    // Every way the rows change keeps the model consistent for a view: the
    // tester checks indexes, parents, row counts and the signals around each
    // change as they happen.
    void everyChangeKeepsTheModelConsistent() {
        TocOutlineModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.update(guide(), QString("/0#0/10#0")), TocOutlineModel::Change::rebuilt);
        QCOMPARE(model.rowCount(), 3);
        // Typed before Setup: the same rows, their ids and the current one moved.
        QCOMPARE(model.update(guide(5), QString("/0#0/15#0")), TocOutlineModel::Change::none);
        QCOMPARE(model.move(guide(7), QString("/0#0/17#0")), TocOutlineModel::Change::none);
        // Moves pending in the outline shown: the ids read as moved.
        const auto shown = guide(7);
        QCOMPARE(model.move(shown, QString("/0#0/17#0")), TocOutlineModel::Change::none);
        shown->appendShifts({{.position = 5, .delta = 2}});
        QVERIFY(model.move(*shown, QString("/0#0/19#0")));
        QCOMPARE(model.index(0, 0, model.index(0, 0)).data(TocOutlineModel::IDRole),
                 QVariant("/0#0/19#0"));
        QCOMPARE(model.heading(model.index(0, 0, model.index(0, 0)))->utf16Offset, 19u);
        QVERIFY(!model.move(*guide(7), QString("/0#0/19#0")));
        model.setCurrentID(QString("/52#1"));
        model.setCurrentID(std::nullopt);
        // Folding marks only the rows whose folding changed.
        QSignalSpy changed(&model, &TocOutlineModel::dataChanged);
        model.setFoldedHeadings({1057, 1000});
        model.setFoldedHeadings({1000});
        QCOMPARE(changed.size(), 3);
        QVERIFY(model.index(0, 0).data(TocOutlineModel::FoldedRole).toBool());
        QVERIFY(!model.index(1, 0).data(TocOutlineModel::FoldedRole).toBool());
        // A new heading: the rows are rebuilt.
        QCOMPARE(model.update(guide(9, true), QString("/59#1/74#1")),
                 TocOutlineModel::Change::rebuilt);
        QCOMPARE(model.rowCount(model.index(1, 0)), 2);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.update(guide(), std::nullopt), TocOutlineModel::Change::rebuilt);
        QCOMPARE(model.update({}, std::nullopt), TocOutlineModel::Change::rebuilt);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TocOutlineModelTest)
#include "toc_outline_model_test.moc"
