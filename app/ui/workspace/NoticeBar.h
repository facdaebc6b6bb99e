// The thin bar under the main area that shows the workspace's notice:
// "info.circle", the message, an optional action button in the accent colour
// and "Dismiss" (or the notice's own word for it), in the secondary label colour on the bar fill,
// 26 pixels high. Running the action leaves the notice in place; what the action does to it is the
// workspace's business.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace quillet::app {

class ElidedLabel;
class PlainButton;

class NoticeBar : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString text;
        std::optional<QString> actionTitle;
        std::function<void()> action;
        std::function<void()> dismiss;
        // "Dismiss" when none.
        std::optional<QString> dismissTitle;
    };

    explicit NoticeBar(QWidget* parent = nullptr);

    // The button shows only with both an action title and an action.
    void setContent(Content content);

    ElidedLabel* textLabel() const { return m_text; }
    PlainButton* actionButton() const { return m_action; }
    PlainButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ElidedLabel* m_text;
    PlainButton* m_action;
    PlainButton* m_dismiss;
    Content m_content;
};

} // namespace quillet::app
