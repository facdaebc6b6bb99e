// Runs of styled text: how an inline container event changes the style, and
// how runs of one style join.
#include "blocks/markup.h"
#include "blocks/markup_walk.h"
#include "markdown/destination.h"

#include <optional>
#include <string>
#include <utility>

namespace quillet::blocks::markup {

namespace detail {

namespace {

// Leaves an empty stack alone, since pop_back on an empty vector is undefined behaviour.
template <class T> void pop(std::vector<T>& stack) {
    if (!stack.empty()) {
        stack.pop_back();
    }
}

// The links, images and footnotes must be equal too, so text on either side of a link's edge stays
// in separate runs even when both are otherwise plain.
bool same_style(const InlineRun& a, const InlineRun& b) {
    return a.emphasis == b.emphasis && a.strong == b.strong && a.strikethrough == b.strikethrough &&
           a.code == b.code && a.link == b.link && a.image == b.image && a.footnote == b.footnote;
}

} // namespace

// Stops at zero because the depth is unsigned: an end without a start would wrap it to 4294967295,
// and every later run would carry the style.
void decrement(std::uint32_t& depth) {
    if (depth > 0) {
        --depth;
    }
}

InlineRun plain_run(std::string_view text) {
    InlineRun run;
    run.text.assign(text);
    return run;
}

InlineRun code_run(std::string_view text) {
    InlineRun run;
    run.text.assign(text);
    run.code = true;
    return run;
}

// Both walks call this first and skip the event when it returns true, so a tag handled here never
// reaches their own switches.
bool apply_style(InlineStyle& style, const markdown::Event& e, bool track_images) {
    if (e.kind != markdown::EventKind::Start && e.kind != markdown::EventKind::End) {
        return false;
    }
    bool open = e.kind == markdown::EventKind::Start;
    // Depths rather than flags: strong inside strong counts 1, 2, 1, 0, so the outer one still
    // holds after the inner one closes.
    auto step = [open](std::uint32_t& depth) {
        if (open) {
            ++depth;
        } else {
            decrement(depth);
        }
    };
    switch (e.tag) {
    case markdown::Tag::Emphasis:
        step(style.emphasis);
        return true;
    case markdown::Tag::Strong:
        step(style.strong);
        return true;
    case markdown::Tag::Strikethrough:
        step(style.strikethrough);
        return true;
    case markdown::Tag::Link:
        if (open) {
            style.links.emplace_back(e.text);
        } else {
            pop(style.links);
        }
        return true;
    case markdown::Tag::Image:
        // Still true, so the walk skips the event. Start and end both leave the stack alone, and
        // the text inside the image comes through as ordinary styled text.
        if (!track_images) {
            return true;
        }
        if (open) {
            ImageTarget image{.destination = std::string(e.text),
                              .title = e.title.empty() ? std::nullopt
                                                       : std::optional<std::string>(e.title),
                              .path = std::nullopt,
                              .file_url = false};
            // A destination that gives no file path keeps the empty path and the false file_url
            // set above.
            if (std::optional<markdown::FilePath> file = markdown::file_path(e.text)) {
                image.path = std::move(file->path);
                image.file_url = file->file_url;
            }
            style.images.push_back(std::move(image));
        } else {
            pop(style.images);
        }
        return true;
    default:
        return false;
    }
}

} // namespace detail

InlineRun styled_run(std::string_view text, const InlineStyle& style) {
    InlineRun run;
    run.text.assign(text);
    run.emphasis = style.emphasis > 0;
    run.strong = style.strong > 0;
    run.strikethrough = style.strikethrough > 0;
    run.code = style.code > 0;
    // Only the innermost open link counts; when it closes, the one around it applies again.
    if (!style.links.empty()) {
        run.link = style.links.back();
    }
    if (!style.images.empty()) {
        run.image = style.images.back();
    }
    return run;
}

// Empty text is dropped before the comparison, so it never splits or ends a run. Plain "a", plain
// "b" and strong "c" give two runs, "ab" and "c".
void push_run(std::vector<InlineRun>& runs, InlineRun run) {
    if (run.text.empty()) {
        return;
    }
    if (!runs.empty() && detail::same_style(runs.back(), run)) {
        runs.back().text += run.text;
        return;
    }
    runs.push_back(std::move(run));
}

} // namespace quillet::blocks::markup
