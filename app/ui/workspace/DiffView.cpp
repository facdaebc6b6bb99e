/*
 * Builds the compare dialog from a DiffSession and rebuilds its hunk rows whenever the session
 * reports a change. Clicks go to the session, whose signals lead back to showDifferences, so the
 * view keeps no copy of the diff. The body is a stack of pages: an error comes before everything
 * else, then the text for an empty diff, then the list. Replacing the whole buffer may raise a
 * question first, and its answer goes back to the session. DiffSheetPresenter keeps the dialog in
 * step with the workspace's session and swaps it when that session changes.
 */
#include "workspace/DiffView.h"

#include "document/DiffSession.h"
#include "support/PathExtension.h"
#include "support/SeparatorLine.h"
#include "workspace/Workspace.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr double secondaryOpacity = 0.55;
constexpr double tertiaryOpacity = 0.26;
constexpr double stripeOpacity = 0.03;
constexpr QChar minusSign(0x2212);

// The values double as indexes into the stacked body, so the constructor has to insert the pages
// in this same order.
enum BodyPage { errorPage, emptyPage, listPage };

QFont interfaceFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont monospaceFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

// The window's text colour at an opacity: the secondary and tertiary label
// styles and the 3 % stripes.
QColor labelColor(const QPalette& palette, double opacity) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor removedColor(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

QColor addedColor(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(36, 138, 61);
}

// Sets both text roles because labels draw with WindowText and buttons with ButtonText. The other
// roles keep the widget's present values.
void setInk(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setStripe(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, labelColor(palette, stripeOpacity));
    widget->setPalette(palette);
    // A plain child widget does not fill its own background, so without this the stripe colour
    // would not be seen.
    widget->setAutoFillBackground(true);
}

// The line between the header, the list and the footer: a pixel of space
// above and below.
constexpr SeparatorLook dividerLook{.margin = 1};

// "@@ −1,2 +1,3 @@": one-based starts and the line counts, as a unified
// diff heads a hunk, with a true minus sign.
QString rangeText(const DiffHunk& hunk) {
    // The hunk's starts are zero-based: oldStart 4 with oldCount 2 and newStart 4 with newCount 3
    // read "@@ −5,2 +5,3 @@".
    return QStringLiteral("@@ ") + minusSign + QString::number(hunk.oldStart + 1) + u',' +
           QString::number(hunk.oldCount) + QStringLiteral(" +") +
           QString::number(hunk.newStart + 1) + u',' + QString::number(hunk.newCount) +
           QStringLiteral(" @@");
}

QWidget* lineRow(const DiffHunk::Line& line, bool striped) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("diffLine"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 1, 8, 1);
    layout->setSpacing(0);

    // A blank line is shown as one space, and the accessible names below use that same text.
    const QString text = line.text.isEmpty() ? QStringLiteral(" ") : line.text;
    auto* marker = new QLabel;
    auto* body = new QLabel(text);
    const QPalette& palette = row->palette();
    switch (line.kind) {
    case DiffLineKind::unchanged:
        marker->setText(QStringLiteral(" "));
        setInk(marker, labelColor(palette, secondaryOpacity));
        row->setAccessibleName(text);
        break;
    case DiffLineKind::removed:
        marker->setText(QString(minusSign));
        setInk(marker, removedColor(palette));
        setInk(body, removedColor(palette));
        row->setAccessibleName(QStringLiteral("removed: ") + text);
        break;
    case DiffLineKind::added:
        marker->setText(QStringLiteral("+"));
        setInk(marker, addedColor(palette));
        setInk(body, addedColor(palette));
        row->setAccessibleName(QStringLiteral("added: ") + text);
        break;
    }
    // QLabel guesses the format by default and would render a document line such as "<b>x</b>" as
    // bold text; plain text shows its characters as they are.
    for (QLabel* label : {marker, body}) {
        label->setFont(monospaceFont(12));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    marker->setObjectName(QStringLiteral("diffMarker"));
    marker->setFixedWidth(16);
    // Replaces the left alignment that the loop has just given both labels, so it has to come
    // after the loop.
    marker->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    body->setObjectName(QStringLiteral("diffText"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text takes all the width that the fixed marker column leaves, so the texts of all rows
    // start at the same place.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(marker);
    layout->addWidget(body);
    if (striped) {
        setStripe(row);
    }
    return row;
}

} // namespace

// Builds the fixed widgets once; only the hunk rows are made again later. The session must not be
// null, as it is read from the first line on. The connections and the first showDifferences come
// last because that method uses the stack, the error label, the hunk layout and the replace
// button.
DiffView::DiffView(QSharedPointer<DiffSession> session, std::function<void()> onDismiss,
                   QWidget* parent)
    : QDialog(parent), m_session(std::move(session)), m_onDismiss(std::move(onDismiss)) {
    const QString title = QStringLiteral("Compare with ") + m_session->target().label();
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("diffTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(interfaceFont(13, QFont::Medium));
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    // Push buttons in a dialog take over Return when they have the focus, unless autoDefault is
    // off. The restore and replace buttons turn it off, so Return stays with "Done" and does not
    // change the buffer.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &DiffView::dismiss);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(done);
    layout->addLayout(header);
    layout->addWidget(SeparatorLine::horizontal(nullptr, dividerLook));

    m_body = new QStackedWidget;
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("diffError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_error->setContentsMargins(16, 16, 16, 16);
    m_error->setFont(interfaceFont(12));
    setInk(m_error, labelColor(m_error->palette(), secondaryOpacity));
    auto* empty = new QLabel(QStringLiteral("No differences."));
    empty->setObjectName(QStringLiteral("diffEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(interfaceFont(12));
    setInk(empty, labelColor(empty->palette(), tertiaryOpacity));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent bar keeps the rows at the same width whether or not the hunks overflow the page.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_hunkList = new QWidget;
    m_hunkLayout = new QVBoxLayout(m_hunkList);
    m_hunkLayout->setContentsMargins(0, 0, 0, 0);
    m_hunkLayout->setSpacing(0);
    scroll->setWidget(m_hunkList);
    m_body->insertWidget(errorPage, m_error);
    m_body->insertWidget(emptyPage, empty);
    m_body->insertWidget(listPage, scroll);
    layout->addWidget(m_body, 1);
    layout->addWidget(SeparatorLine::horizontal(nullptr, dividerLook));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 10, 14, 10);
    m_replaceButton =
        new QPushButton(QStringLiteral("Replace buffer with ") + m_session->target().label());
    m_replaceButton->setObjectName(QStringLiteral("replaceBuffer"));
    m_replaceButton->setAutoDefault(false);
    setInk(m_replaceButton, removedColor(palette()));
    connect(m_replaceButton, &QPushButton::clicked, this, &DiffView::replaceBuffer);
    footer->addStretch();
    footer->addWidget(m_replaceButton);
    layout->addLayout(footer);

    // Either signal redraws the whole state, so the order in which hunks and error change does not
    // matter. The dialog is the context object: the connections end with it even if the session
    // lives on elsewhere.
    connect(m_session.get(), &DiffSession::hunksChanged, this, &DiffView::showDifferences);
    connect(m_session.get(), &DiffSession::errorChanged, this, &DiffView::showDifferences);
    connect(m_session.get(), &DiffSession::replaceQuestionPendingChanged, this,
            &DiffView::askBeforeReplacing);
    showDifferences();
}

// QDialog also calls this when the window is closed; going through dismiss makes sure that
// onDismiss runs then too.
void DiffView::reject() {
    dismiss();
}

void DiffView::dismiss() {
    // The presenter's callback may clear the workspace's session, and present may then hide this
    // dialog and queue its deletion. The deletion waits for the event loop, so the call to done
    // below still has a live object.
    if (m_onDismiss) {
        m_onDismiss();
    }
    // Calls the base class's done directly: going through reject would lead back into this method
    // without end.
    QDialog::done(QDialog::Rejected);
}

void DiffView::showDifferences() {
    const std::vector<DiffHunk>& hunks = m_session->hunks();
    // A restore rebuilds the list from inside its button's click: the old
    // rows leave the list now and are deleted once that click is over.
    while (QLayoutItem* item = m_hunkLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt hands the item over to the caller. The stretch at the end of the list is an item
        // without a widget and is freed here as well.
        delete item;
    }
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        m_hunkLayout->addWidget(hunkView(i));
    }
    // Takes up the spare height, so a few short hunks stay together at the top of the page.
    m_hunkLayout->addStretch();

    // An error hides the list even when there are hunks, while the replace button depends on the
    // hunks alone and can stand under an error.
    if (const std::optional<QString>& error = m_session->error()) {
        m_error->setText(*error);
        m_body->setCurrentIndex(errorPage);
    } else {
        m_body->setCurrentIndex(hunks.empty() ? emptyPage : listPage);
    }
    m_replaceButton->setVisible(!hunks.empty());
}

// Builds one hunk from its place in the session's list. The reference to the hunk is used only
// while the widgets are being built, since a later restore changes that list.
QWidget* DiffView::hunkView(std::size_t position) {
    const DiffHunk& hunk = m_session->hunks()[position];
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("hunk"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    // Positions count from zero, so the second, fourth and sixth hunks are striped.
    if (position % 2 == 1) {
        setStripe(view);
    }

    auto* header = new QWidget;
    // The fill is translucent: in a striped hunk the header lies over the hunk's own stripe and
    // comes out stronger than in a plain one.
    setStripe(header);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    auto* range = new QLabel(rangeText(hunk));
    range->setObjectName(QStringLiteral("hunkRange"));
    range->setFont(monospaceFont(11));
    setInk(range, labelColor(range->palette(), tertiaryOpacity));
    auto* restore = new QPushButton(QStringLiteral("Restore hunk"));
    restore->setObjectName(QStringLiteral("restoreHunk"));
    restore->setFlat(true);
    restore->setAutoDefault(false);
    restore->setFont(interfaceFont(11));
    // The list is rebuilt by the restore itself: keep only the id.
    connect(restore, &QPushButton::clicked, this,
            [session = m_session, id = hunk.id] { session->restore({id}); });
    headerLayout->addWidget(range);
    headerLayout->addStretch();
    headerLayout->addWidget(restore);
    layout->addWidget(header);

    for (std::size_t i = 0; i < hunk.lines.size(); ++i) {
        layout->addWidget(lineRow(hunk.lines[i], i % 2 == 1));
    }
    return view;
}

// Closes the sheet only when the session reports that the buffer was replaced. Otherwise the sheet
// stays open, and a question the session wants answered arrives through its signal in
// askBeforeReplacing.
void DiffView::replaceBuffer() {
    if (m_session->replaceBuffer()) {
        dismiss();
    }
}

// Runs on each change of the pending flag, so also when an answer clears it; the first test
// ignores that case. The second keeps a further box from opening while one still exists.
void DiffView::askBeforeReplacing() {
    if (!m_session->isReplaceQuestionPending() || m_replaceQuestion) {
        return;
    }
    const QString name = lastPathComponent(m_session->tab()->filePath()).toString();
    auto* question = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                     QStringLiteral("Discard the unsaved changes in “") + name +
                                         QStringLiteral("”?"),
                                     QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("replaceQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setInformativeText(QStringLiteral("Replacing the buffer with ") +
                                 m_session->target().label() + QStringLiteral(" discards them."));
    QPushButton* replace =
        question->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    // Return then keeps the unsaved changes; discarding them takes a deliberate choice of
    // "Replace".
    question->setDefaultButton(QMessageBox::Cancel);
    question->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed, which sets the QPointer m_replaceQuestion to null and
    // lets a later question open.
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The added button has a role but no standard code, so it is recognised by its pointer. Ending
    // the box in another way, such as with Escape, takes the cancel branch, so the session is told
    // of that too.
    connect(question, &QMessageBox::finished, this, [this, question, replace] {
        if (question->clickedButton() == replace) {
            if (m_session->confirmReplaceBuffer()) {
                dismiss();
            }
        } else {
            m_session->cancelReplaceBuffer();
        }
    });
    // Stored before the box opens. The open call returns at once, and the answer arrives later in
    // the handler above.
    m_replaceQuestion = question;
    question->open();
}

// The window owns the presenter as its QObject parent; the workspace is only referenced and has to
// outlive it. The signal tells of later changes only, so present is called once for a session that
// is already set.
DiffSheetPresenter::DiffSheetPresenter(Workspace& workspace, QWidget* window)
    : QObject(window), m_workspace(workspace), m_window(window) {
    connect(&workspace.prompts(), &WorkspacePrompts::diffSessionChanged, this,
            &DiffSheetPresenter::present);
    present();
}

// Brings the sheet in line with the session and can be called repeatedly. With session A shown,
// another call for A changes nothing, a change to B replaces the sheet, and a null session only
// takes it away.
void DiffSheetPresenter::present() {
    const QSharedPointer<DiffSession>& session = m_workspace.prompts().diffSession();
    if (m_sheet && m_sheet->session() != session) {
        DiffView* shown = m_sheet;
        // Cleared first, so that sheet() no longer returns the old dialog and the code below can
        // make a new one. This may run inside that dialog's own dismiss, which is why it is
        // deleted later and not at once.
        m_sheet = nullptr;
        shown->hide();
        shown->deleteLater();
    }
    if (!session || m_sheet) {
        return;
    }
    // The callback holds the id of the session this sheet was made for, so a late dismissal cannot
    // name a newer session.
    m_sheet = new DiffView(
        session, [this, id = session->id()] { m_workspace.prompts().dismissDiffSession(id); },
        m_window);
    m_sheet->open();
}

} // namespace quillet::app
