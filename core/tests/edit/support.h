// Test helpers for the planners: documents with the caret marked by "@".
#pragma once

#include "document/document.h"
#include "edit/planner.h"
#include "text/rope.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::text {
// Used by gtest in failure messages. It is found through the argument's namespace, so it has to
// stand in the one that declares the type.
inline void PrintTo(const Replacement& r, std::ostream* os) {
    *os << "{\"" << r.text << "\", " << r.start << ", " << r.end << "}";
}
} // namespace quillet::text

namespace quillet::edit {
inline void PrintTo(const Selection& s, std::ostream* os) {
    *os << "(" << s.start << ", " << s.end << ")";
}
} // namespace quillet::edit

namespace quillet::edit::testing {

// A text with "@" marking the caret (one mark) or the selection (two marks).
struct Marked {
    std::string text;
    // The offsets are UTF-16 units of the text without its marks.
    std::uint64_t caret = 0;
    std::uint64_t sel_start = 0;
    std::uint64_t sel_end = 0;
};

// Removes every "@", so a source cannot contain one as ordinary text. "see @docs@ now" gives "see
// docs now" with the marks at 4 and 8.
inline Marked marked(std::string_view source) {
    Marked m;
    std::vector<std::uint64_t> marks;
    for (char c : source) {
        if (c == '@') {
            // Measures only what was kept so far, so an earlier mark does not shift a later one.
            marks.push_back(text::measure(m.text).utf16);
        } else {
            m.text.push_back(c);
        }
    }
    if (marks.size() == 1) {
        m.caret = m.sel_start = m.sel_end = marks[0];
    } else if (marks.size() == 2) {
        // With two marks the caret stands at the end of the selection. With none, or more than
        // two, all offsets stay 0.
        m.sel_start = marks[0];
        m.caret = m.sel_end = marks[1];
    }
    return m;
}

inline document::Document make_document(std::string text) {
    return document::Document::from_text("test.md", std::move(text));
}

// The text after applying the plan's replacements as one batch.
inline std::string applied(const std::string& text, const EditPlan& plan) {
    auto doc = make_document(text);
    if (plan.replacements.empty()) {
        return text;
    }
    auto result = doc.apply_batch(plan.replacements);
    // Does not stop the test, so the caller's comparison still runs and shows the text.
    EXPECT_TRUE(result.has_value());
    return doc.text();
}

inline text::Replacement rep(std::string text, std::uint64_t start, std::uint64_t end) {
    return {std::move(text), start, end};
}

// A caret is a selection whose start and end are equal.
inline std::optional<Selection> caret_at(std::uint64_t at) {
    return Selection{at, at};
}

inline std::optional<Selection> selected(std::uint64_t from, std::uint64_t to) {
    return Selection{from, to};
}

// Fields not set here, smart_enabled among them, keep the defaults of EditSettings.
inline EditSettings settings(document::LineEnding ending = document::LineEnding::lf,
                             std::uint8_t indent_width = 2) {
    EditSettings s;
    s.dominant_ending = ending;
    s.indent_width = indent_width;
    return s;
}

} // namespace quillet::edit::testing
