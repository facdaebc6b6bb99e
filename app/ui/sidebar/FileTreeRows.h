// The rows of the files section's tree. FileTreeRow is one entry: a
// disclosure chevron for folders (an empty slot of the same size for files),
// an icon, the name or the inline rename field, a faint background under the
// pointer and a context menu. FileTreeRows is the whole tree as one column of
// rows, nested folders indented, each row kept by its entry's path across
// relistings (so an open rename field follows its entry). The rows own no
// data: every gesture goes to one of the actions with the entry's path.
#pragma once

#include "sidebar/FileTreeModel.h"
#include "support/KeyedRowList.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;

namespace quillet::app {

class ChevronButton;
class ElidedLabel;

struct FileTreeActions {
    using PathAction = std::function<void(const QString& path)>;
    PathAction onToggle;
    PathAction onOpen;
    PathAction onBeginRename;
    PathAction onCommitRename;
    std::function<void()> onCancelRename;
    PathAction onReveal;
    PathAction onTrash;
    PathAction onNewFile;
    PathAction onNewFolder;
    // The rename field's text as typed.
    std::function<void(const QString& draft)> onRenameDraftEdited;
};

class FileTreeRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int indentPerDepth = 14;
    static constexpr int leadingPadding = 4;
    static constexpr int trailingPadding = 6;

    FileTreeRow(const FileTreeModel::Node& node, const FileTreeActions& actions,
                QWidget* parent = nullptr);

    // Everything a relisting may change; the rename field shows its draft
    // only when it opens or the text differs (typing keeps its caret).
    void showEntry(const FileTreeModel::Node& node, int depth, bool isExpanded, bool isRenaming,
                   const QString& renameDraft);

    const QString& path() const { return m_path; }
    bool isDir() const { return m_isDir; }
    // Lit: the pointer is on the row (see PointerHover.h).
    bool isHovered() const;
    // None for a file.
    ChevronButton* chevron() const { return m_chevron; }
    QLabel* icon() const { return m_icon; }
    ElidedLabel* nameLabel() const { return m_name; }
    // Shown while the entry is being renamed.
    QLineEdit* renameField() const { return m_renameField; }
    // The row's context menu, owned by the caller.
    QMenu* makeContextMenu(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const FileTreeActions& m_actions;
    QString m_path;
    bool m_isDir;
    bool m_hovered = false;
    ChevronButton* m_chevron = nullptr;
    QLabel* m_icon;
    ElidedLabel* m_name;
    QLineEdit* m_renameField;
};

class FileTreeRows : public QWidget {
    Q_OBJECT
public:
    explicit FileTreeRows(FileTreeActions actions, QWidget* parent = nullptr);

    void showTree(const std::vector<FileTreeModel::Node>& roots, const QSet<QString>& expanded,
                  const std::optional<QString>& renamingPath, const QString& renameDraft);

    // The rows in display order.
    QList<FileTreeRow*> rows() const;
    FileTreeRow* row(const QString& path) const;

private:
    FileTreeActions m_actions;
    QVBoxLayout* m_layout;
    KeyedRowList<QString, FileTreeRow> m_rows;
};

} // namespace quillet::app
