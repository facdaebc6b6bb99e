// The questions and alerts of the window on a screen as wide as a desktop's,
// where a message box keeps a short enough text on one line: long titles and
// messages wrap, and no text is cut off.
#include "WorkspaceViewFixture.h"
#include "app/WorkspaceView.h"
#include "commands/AppCommands.h"
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace quillet::app;

namespace {

// Every text of the box shows whole: nothing runs past its label's edge or
// below its bottom.
void expectNoClippedText(QMessageBox* box, const char* which) {
    QVERIFY2(box, which);
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible()) {
            continue;
        }
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                               flags, label->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("%1: “%2” needs %3×%4 in %5×%6")
                                .arg(which, label->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
}

} // namespace

class QuestionDialogsTest : public QObject {
    Q_OBJECT
public:
    // One screen of 1600 by 1000, as the desktop's; the plain offscreen
    // screen is so narrow that every long text wraps there anyway.
    static void initMain() {
        static QTemporaryDir folder;
        QFile config(folder.filePath(QStringLiteral("screens.json")));
        if (!folder.isValid() || !config.open(QIODevice::WriteOnly) ||
            config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600,
                        "height": 1000, "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})") < 0) {
            qFatal("Cannot write the offscreen screen's configuration");
        }
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }

private slots:
    void longQuestionsWrapAndNeverClip() {
        Fixture f;
        const QString name =
            QStringLiteral("ch03-02-data-types-scalar-and-compound-types-in-depth.md");
        const auto tab = f.dirtyTab(name);
        f.h.workspace.documents().closeTab(0);
        expectNoClippedText(shownBox(f.view.closeQuestion()), "close");
        f.h.workspace.prompts().cancelPendingClose(f.h.workspace.prompts().pendingClose()->id);

        f.dirtyTab(QStringLiteral("ch04-01-what-is-ownership-and-borrowing.md"));
        QVERIFY(!f.h.workspace.documents().requestCloseWindow());
        expectNoClippedText(shownBox(f.view.closeQuestion()), "quit");
        f.h.workspace.prompts().cancelPendingClose(f.h.workspace.prompts().pendingClose()->id);

        f.h.workspace.prompts().setPendingCreateLink(PendingCreateLink{
            .suggestedPath =
                QStringLiteral("notes/a-note-whose-name-is-long-enough-to-need-two-lines.md")});
        expectNoClippedText(shownBox(f.view.createLinkQuestion()), "create link");
        f.h.workspace.prompts().cancelPendingCreateLink(
            f.h.workspace.prompts().pendingCreateLink()->id);

        f.h.file(name, "Changed by another program.\n");
        QVERIFY(!f.h.workspace.documents().save(tab));
        expectNoClippedText(shownBox(f.view.diskChangeQuestion()), "disk change");
        f.h.workspace.prompts().cancelPendingDiskChange(
            f.h.workspace.prompts().pendingDiskChange()->id);

        f.h.workspace.prompts().setErrorAlert(WorkspaceAlert{
            .title = QStringLiteral("Couldn’t save ") + name,
            .message = QStringLiteral("Quillet isn’t allowed to write to /home/someone/notes/") +
                       name + QStringLiteral(".")});
        expectNoClippedText(shownBox(f.view.alertDialog()), "alert");
    }
};

QTEST_MAIN(QuestionDialogsTest)

#include "question_dialogs_test.moc"
