// Whether a run of "*", "_" or "~" may open or close emphasis (or
// strikethrough), from what stands on either side of it: CommonMark's
// left- and right-flanking rules. The parser and the editor's colours both
// ask here, so that "snake_case" or "2 * 3 * 4" is plain text to both.
#pragma once

namespace quillet::markdown {

struct DelimiterFlanks {
    bool can_open = false;
    bool can_close = false;
};

// One side of a run: Unicode white space (a line break or the edge of the
// text counts as white space) or Unicode punctuation, or neither.
struct RunSide {
    bool space = false;
    bool punct = false;
};

// For a run of `c` between `before` and `after`. "_" opens only when left-
// flanking and not inside a word, and closes likewise.
constexpr DelimiterFlanks delimiter_flanks(char c, RunSide before, RunSide after) {
    const bool left = !after.space && (!after.punct || before.space || before.punct);
    const bool right = !before.space && (!before.punct || after.space || after.punct);
    if (c == '_') {
        return {left && (!right || before.punct), right && (!left || after.punct)};
    }
    return {left, right};
}

// The side a character makes, as CommonMark reads it.
RunSide run_side(char32_t c);

} // namespace quillet::markdown
