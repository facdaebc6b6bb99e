/*
 * Shows the notes that link to the open document, or a message when there is no list to show. The
 * model says which of the two applies; each change it signals runs refresh(), which switches the
 * page and passes the links to showRows(). Rows are built in portions: showRows() makes the first
 * page and the SidebarRowPager asks makeRows() for more. The links shown are kept as a copy, which
 * serves both to detect a real change and to build later rows from.
 */
#include "sidebar/BacklinksSidebarView.h"

#include "support/ElidedLabel.h"
#include "support/LineLimitedLabel.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet::app {
namespace {

const QString linkSymbol = QStringLiteral("link");

struct EmptyTexts {
    QString title;
    QString message;
};

// The switch names every case and has no default, so a compiler can warn when a new display value
// is added. `list` shares the last text only for completeness; refresh() does not ask for it.
EmptyTexts emptyTexts(BacklinksDisplay display) {
    switch (display) {
    case BacklinksDisplay::noWorkspace:
        return {QStringLiteral("No workspace"), QStringLiteral("Open a folder to see backlinks.")};
    case BacklinksDisplay::noDocument:
        return {QStringLiteral("No document"),
                QStringLiteral("Open a document to see who links here.")};
    case BacklinksDisplay::list:
    case BacklinksDisplay::noBacklinks:
        break;
    }
    return {QStringLiteral("No backlinks"), QStringLiteral("Nothing links to this note yet.")};
}

} // namespace

BacklinkRow::BacklinkRow(const Backlink& link, QWidget* parent)
    : SidebarRowButton(6, parent), m_link(link) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 5, 6, 5);
    stack->setSpacing(2);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(4);
    m_path = new ElidedLabel(link.fromPath, this);
    // Cutting in the middle keeps both the start of the path and the file name at its end
    // readable.
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setFont(Theme::font(12));
    // With the width ignored, a long path is elided to the room there is instead of forcing the
    // sidebar wider; the context below is treated the same way.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_line = sidebarLabel(11, Theme::tertiaryOpacity, this);
    m_line->setText(backlinkLineText(link));
    firstLine->addWidget(m_path, 1);
    firstLine->addWidget(m_line);
    stack->addLayout(firstLine);
    m_context = new LineLimitedLabel(2, this);
    m_context->setText(link.context);
    m_context->setFont(Theme::font(11));
    m_context->setOpacity(sidebarDetailOpacity);
    m_context->setSizePolicy(QSizePolicy::Ignored, m_context->sizePolicy().verticalPolicy());
    stack->addWidget(m_context);
    for (QWidget* part : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_line),
                          static_cast<QWidget*>(m_context)}) {
        takeIntoFace(part);
    }
    setAccessibleName(backlinkAccessibleLabel(link));
    setAccessibleHint(QStringLiteral("Open linking document"));
}

BacklinksSidebarView::BacklinksSidebarView(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_emptyPage = new QWidget(this);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->addStretch(1);
    m_emptyState = new SidebarEmptyState(linkSymbol, QString(), QString(), m_emptyPage);
    empty->addWidget(m_emptyState);
    empty->addStretch(1);
    layout->addWidget(m_emptyPage);

    m_list = sidebarScrollColumn(this, 8, 10, &m_rowsLayout);
    layout->addWidget(m_list);
    new SidebarRowPager(m_list, [this](int count) { makeRows(count); });

    connect(&m_model, &BacklinksSidebarModel::changed, this, &BacklinksSidebarView::refresh);
    // The section is shown: its first load.
    m_model.reload();
    // Called directly as well, so the page is set up even if the reload signals no change. If it
    // did signal one, the second pass finds the same links and leaves the rows alone.
    refresh();
}

void BacklinksSidebarView::refresh() {
    const BacklinksDisplay display = m_model.display();
    const bool showsList = display == BacklinksDisplay::list;
    if (!showsList) {
        const EmptyTexts texts = emptyTexts(display);
        m_emptyState->setContent(linkSymbol, texts.title, texts.message);
    }
    m_emptyPage->setVisible(!showsList);
    m_list->setVisible(showsList);
    // Without a list to show, an empty one is passed, which removes the old rows; coming back to
    // the same links then builds them again.
    showRows(showsList ? m_model.links() : std::vector<Backlink>());
}

void BacklinksSidebarView::showRows(const std::vector<Backlink>& links) {
    // Unchanged links keep their rows, including any further pages already made, where a rebuild
    // would fall back to the first page.
    if (links == m_shownLinks) {
        return;
    }
    // Removed with deleteLater(): a row's own click reloads the links.
    for (BacklinkRow* row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        // Hidden at once, because the deletion waits for the event loop and the old row would stay
        // visible until then.
        row->hide();
        row->deleteLater();
    }
    // Both members must be up to date before makeRows(), which starts at the number of rows and
    // reads from the stored links.
    m_rows.clear();
    m_shownLinks = links;
    makeRows(SidebarRowPager::pageSize);
}

// Appends up to `count` rows after those already made. With 70 links, 50 rows and a count of 50,
// `end` is the smaller of 70 and 100, so the last 20 are added; once all are made, the loop does
// nothing.
void BacklinksSidebarView::makeRows(int count) {
    QWidget* place = m_rowsLayout->parentWidget();
    const std::size_t end = std::min(m_shownLinks.size(), std::size_t(m_rows.size()) + count);
    for (std::size_t index = std::size_t(m_rows.size()); index < end; ++index) {
        auto* row = new BacklinkRow(m_shownLinks[index], place);
        // Opening may rebuild the rows, this one too: the link is copied.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const Backlink clicked = row->link();
            m_model.openLink(clicked);
        });
        // Inserted ahead of the layout's last item, which therefore stays last while the rows
        // follow the order of the links.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
    }
}

} // namespace quillet::app
