#include "editor/ShadowText.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using quillet::app::ShadowText;

class ShadowTextTest : public QObject {
    Q_OBJECT
private slots:
    // Every kind of unit comes back exactly, a lone surrogate included, and
    // ASCII takes a byte a unit.
    void unitsOfEveryWidthComeBackExactly() {
        const QString text = u"ascii é ß Ω 中文 \U0001F600 \u2029 end"_s + QChar(0xD800) + u"x"_s +
                             QChar(0xDC00) + QChar(0xFFFF) + QChar(0);
        const ShadowText shadow(text);
        QCOMPARE(shadow.size(), text.size());
        QCOMPARE(shadow.toString(), text);
        for (qsizetype start = 0; start <= text.size(); ++start) {
            for (qsizetype length = 0; start + length <= text.size(); ++length) {
                QCOMPARE(shadow.mid(start, length), text.mid(start, length));
            }
        }
        const ShadowText ascii(QString(100'000, u'a'));
        QVERIFY(ascii.capacity() < 110'000);
    }

    // Edits anywhere (the gap moving both ways, growing, replacing across
    // it) keep the copy equal to the text, and reads clamp to it.
    void editsAnywhereKeepTheCopyEqualToTheText() {
        QRandomGenerator random(56);
        const QString alphabet = u"ab \u2029é中"_s + QString(QChar(0xD83D)) + QChar(0xDE00);
        QString text = u"start é 中\u2029"_s.repeated(200);
        ShadowText shadow(text);
        for (int step = 0; step < 3000; ++step) {
            const qsizetype position = random.bounded(text.size() + 1);
            const qsizetype removed =
                random.bounded(std::min<qsizetype>(text.size() - position, 40) + 1);
            QString inserted;
            const int length = step % 97 == 0 ? 6000 : random.bounded(12);
            for (int i = 0; i < length; ++i) {
                inserted += alphabet[random.bounded(alphabet.size())];
            }
            text.replace(position, removed, inserted);
            shadow.replace(position, removed, inserted);
            QCOMPARE(shadow.size(), text.size());
            const qsizetype start = random.bounded(text.size() + 1);
            const qsizetype count = random.bounded(200);
            QCOMPARE(shadow.mid(start, count), text.mid(start, count));
        }
        QCOMPARE(shadow.toString(), text);
        QCOMPARE(shadow.mid(text.size() - 2, 10), text.right(2));
        shadow.replace(text.size() + 10, 5, u"!"_s);
        QCOMPARE(shadow.toString(), text + u"!"_s);
        shadow.assign(QStringView());
        QCOMPARE(shadow.size(), 0);
        QCOMPARE(shadow.toString(), QString());
    }

    // A long text is held in pieces: edits and reads that cross from one to
    // the next, removals of whole pieces, pastes that make a piece overgrow
    // and deletions that leave pieces small keep it equal to the text.
    void editsAcrossPiecesOfALongText() {
        QRandomGenerator random(73);
        QString text;
        for (int i = 0; i < 40'000; ++i) {
            text += i % 7 == 0 ? u"é中 "_s : u"line\u2029"_s;
        }
        ShadowText shadow(text);
        QCOMPARE(shadow.toString(), text);
        for (int step = 0; step < 400; ++step) {
            const qsizetype position = random.bounded(text.size() + 1);
            const int kind = step % 4;
            const qsizetype most = kind == 0 ? 100'000 : kind == 1 ? 3 : 40;
            const qsizetype removed =
                random.bounded(std::min<qsizetype>(text.size() - position, most) + 1);
            const QString inserted = kind == 2 ? u"x\u00e9\u4e2d"_s.repeated(30'000)
                                               : u"ab"_s.repeated(random.bounded(4));
            text.replace(position, removed, inserted);
            shadow.replace(position, removed, inserted);
            QCOMPARE(shadow.size(), text.size());
            const qsizetype start = random.bounded(text.size() + 1);
            const qsizetype count = random.bounded(70'000);
            QCOMPARE(shadow.mid(start, count), text.mid(start, count));
            const qsizetype near = std::max<qsizetype>(position - 5, 0);
            QCOMPARE(shadow.mid(near, 10), text.mid(near, 10));
        }
        QCOMPARE(shadow.toString(), text);
        QCOMPARE(shadow.snapshot().toString(), text);
        QVERIFY(shadow.capacity() < 3 * text.size() + 100'000);
        // Everything removed, then typed again.
        shadow.replace(0, text.size(), u""_s);
        QCOMPARE(shadow.size(), 0);
        shadow.replace(0, 0, u"again"_s);
        QCOMPARE(shadow.toString(), u"again"_s);
    }

    // A snapshot keeps the text it was taken of while the text is edited in
    // every piece, and the edits keep the text whole.
    void aSnapshotKeepsItsTextThroughLaterEdits() {
        QString text;
        for (int i = 0; i < 30'000; ++i) {
            text += i % 5 == 0 ? u"é中\u2029"_s : u"line "_s;
        }
        ShadowText shadow(text);
        const ShadowText::Snapshot before = shadow.snapshot();
        QString edited = text;
        for (qsizetype position = 0; position < edited.size(); position += 9'000) {
            edited.replace(position, 3, u"XYZW"_s);
            shadow.replace(position, 3, u"XYZW"_s);
        }
        edited.remove(100, 70'000);
        shadow.replace(100, 70'000, u""_s);
        const ShadowText::Snapshot after = shadow.snapshot();
        shadow.assign(u"gone"_s);
        QCOMPARE(before.size(), text.size());
        QCOMPARE(before.toString(), text);
        QCOMPARE(after.toString(), edited);
        QCOMPARE(shadow.toString(), u"gone"_s);
    }
};

QTEST_MAIN(ShadowTextTest)
#include "shadow_text_test.moc"
