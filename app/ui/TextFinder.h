// Sends a find action (1: show the find interface) to the text view that
// should take it: in the active window (else the first visible top-level
// window), the focused plain-text editor that is not a one-line field, or
// else the first EditorTextView in depth-first pre-order (the widget itself,
// then each child in order). That view is focused first; without one nothing
// happens. The view answers through its "performTextFinderAction(int)" slot
// when it has one.
#pragma once

class QWidget;

namespace quillet::app {

class TextFinder {
public:
    virtual ~TextFinder() = default;
    virtual void perform(int action) = 0;
};

class WindowTextFinder final : public TextFinder {
public:
    void perform(int action) override;

    // The view a find action in `window` goes to, or null.
    static QWidget* target(QWidget* window);
};

} // namespace quillet::app
