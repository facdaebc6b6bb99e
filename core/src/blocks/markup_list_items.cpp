// The list items of a list item block: each item's marker, depth and box,
// and the runs of its own content.
#include "blocks/markup_walk.h"
#include "blocks/walk.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quillet::blocks::markup::detail {

namespace {

using markdown::Event;
using markdown::EventKind;
using markdown::Tag;

// UTF-16 offsets of byte positions of one text, asked mostly in rising order.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}

    // Counts on from the last position asked for, so rising requests read the text once in all; a
    // smaller one starts again from 0. Positions past the end count as the end. For "a", a
    // four-byte character and "b", at(5) is 3 and at(6) is 4.
    std::uint64_t at(std::size_t byte) {
        byte = std::min(byte, text_.size());
        if (byte < byte_) {
            byte_ = 0;
            units_ = 0;
        }
        for (; byte_ < byte; ++byte_) {
            const auto c = static_cast<unsigned char>(text_[byte_]);
            // A lead byte starts a character; one of four bytes takes two units.
            units_ += static_cast<std::uint64_t>((c & 0xC0) != 0x80) + (c >= 0xF0 ? 1 : 0);
        }
        return units_;
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::uint64_t units_ = 0;
};

// Turns the parser's events into a flat list of items. Style events only change style_; the others
// open and close lists and items or add text to runs_, the content of the item started last. Good
// for one walk, which moves the items out.
class ListItemWalk {
public:
    explicit ListItemWalk(std::string_view text) : text_(text), utf16_(text) {}

    std::vector<ListItemMarkup> walk(const markdown::Options& options) {
        markdown::Parser parser(text_, options);
        while (const Event* e = parser.next()) {
            if (!apply_style(style_, *e, true)) {
                take(*e);
            }
        }
        // Links are looked for only once an item's runs are complete: the parser may deliver one
        // URL in several text events, which push_run() has joined by now.
        for (ListItemMarkup& item : items_) {
            item.runs = autolink(std::move(item.runs));
            drop_closing_breaks(item.runs);
        }
        return std::move(items_);
    }

private:
    void take(const Event& e) {
        switch (e.kind) {
        case EventKind::Start:
            start(e);
            break;
        case EventKind::End:
            end(e);
            break;
        case EventKind::TaskListMarker:
            task_box(e);
            break;
        case EventKind::Text:
            // Text inside a code block becomes a code run, so autolink() leaves the URLs in it
            // alone.
            push_text(e, code_blocks_ == 0 ? styled_run(e.text, style_) : code_run(e.text));
            break;
        case EventKind::Code:
            push(code_run(e.text));
            break;
        case EventKind::Html:
        case EventKind::InlineHtml:
            push_text(e, plain_run(e.text));
            break;
        case EventKind::SoftBreak:
            push(plain_run(" "));
            break;
        case EventKind::HardBreak:
            push(plain_run("\n"));
            break;
        default:
            break;
        }
    }

    void start(const Event& e) {
        if (e.tag == Tag::List) {
            lists_.push_back({.ordered = e.ordered, .loose = !e.tight});
        } else if (e.tag == Tag::Item) {
            start_item(e);
        } else if (e.tag == Tag::Paragraph || e.tag == Tag::Heading || e.tag == Tag::CodeBlock ||
                   e.tag == Tag::HtmlBlock || e.tag == Tag::TableHead || e.tag == Tag::TableRow) {
            new_line();
            if (e.tag == Tag::CodeBlock) {
                ++code_blocks_;
            }
            // Set by a table row and cleared by any other block here, so the first cell of a row
            // gets no tab before it: three cells read "a", tab, "b", tab, "c".
            first_cell_ = e.tag == Tag::TableHead || e.tag == Tag::TableRow;
        } else if (e.tag == Tag::TableCell && !std::exchange(first_cell_, false)) {
            // The cells of a row, a tab apart.
            push(plain_run("\t"));
        }
    }

    // The marker is read from the source line at the item's start. When none is recognised there,
    // `marker` stays empty and `ordered` false.
    void start_item(const Event& e) {
        std::string_view line = text_.substr(std::min(e.start, text_.size()));
        line = line.substr(0, std::min(line.find_first_of("\r\n"), line.size()));
        const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
        const std::optional<walk::ListMarker> marker = walk::parse_list_marker(line.substr(indent));
        ListItemMarkup& item = items_.emplace_back();
        // Taken before the item itself is pushed to open_, so the block's own item gets 0 and an
        // item directly inside it 1.
        item.depth = static_cast<std::uint32_t>(open_.size());
        item.loose_list = !lists_.empty() && lists_.back().loose;
        item.utf16_start = utf16_.at(e.start);
        // Provisional: end() sets the true end when the item closes.
        item.utf16_end = item.utf16_start;
        if (marker) {
            item.marker = std::string(marker->marker);
            item.ordered = !lists_.empty() && lists_.back().ordered && marker->ordered;
        }
        // Forgets the box of the item before, so that push_text() cuts nothing by it from this
        // one.
        box_start_ = box_end_ = kNone;
        open_.push_back(items_.size() - 1);
        // Adding an item may move the whole vector, so the pointer is taken anew after each
        // emplace_back(); open_ holds indices for the same reason.
        runs_ = &items_.back().runs;
    }

    // The parser's box of the current item: left out of its text with one
    // blank after it.
    void task_box(const Event& e) {
        if (open_.empty()) {
            return;
        }
        items_[open_.back()].checked = e.checked ? TaskState::Checked : TaskState::Unchecked;
        box_start_ = e.start;
        box_end_ = e.end;
        // For "- [x] ab" the box is [2, 5) and grows to [2, 6) with its blank. Further blanks stay
        // in the text.
        if (box_end_ < text_.size() && (text_[box_end_] == ' ' || text_[box_end_] == '\t')) {
            ++box_end_;
        }
    }

    void end(const Event& e) {
        if (e.tag == Tag::List) {
            if (!lists_.empty()) {
                lists_.pop_back();
            }
        } else if (e.tag == Tag::Item) {
            if (!open_.empty()) {
                items_[open_.back()].utf16_end = utf16_.at(e.end);
                // runs_ is left as it is: text that follows a nested item goes to the item started
                // last, not back to the one around it.
                open_.pop_back();
            }
        } else if (e.tag == Tag::CodeBlock) {
            decrement(code_blocks_);
        } else if (e.tag == Tag::Heading) {
            // What follows a heading in a tight list item opens no paragraph.
            new_line();
        }
    }

    // Adds a break only between two pieces of content: none at the start of an item, and no second
    // one after text that already ends in a line break, as the body of a code block may.
    void new_line() {
        if (runs_ && !runs_->empty() && !runs_->back().text.ends_with('\n')) {
            runs_->push_back(plain_run("\n"));
        }
    }

    void push(InlineRun run) {
        if (runs_) {
            push_run(*runs_, std::move(run));
        }
    }

    // Text that stands as it is in the source loses the part inside the box.
    void push_text(const Event& e, InlineRun run) {
        // Offsets into the source fit the run only when its text is the source unchanged; text the
        // parser has decoded, such as an entity, is not cut.
        if (box_start_ != kNone && e.start < box_end_ && e.end > box_start_ &&
            run.text == text_.substr(e.start, e.end - e.start)) {
            // The part of the box inside this event, counted from the event's start. With the box
            // at [2, 6), an event [2, 8) of "[x] ab" loses [0, 4) and one [5, 8) of " ab" loses
            // [0, 1); both leave "ab".
            const std::size_t cut_from = std::max(e.start, box_start_) - e.start;
            const std::size_t cut_to = std::min(e.end, box_end_) - e.start;
            run.text.erase(cut_from, cut_to - cut_from);
        }
        push(std::move(run));
    }

    std::string_view text_;
    Utf16Counter utf16_;
    std::vector<ListItemMarkup> items_;
    struct OpenList {
        bool ordered = false;
        bool loose = false;
    };
    // The lists around the current position, innermost last; a new item takes its looseness and
    // order from the last.
    std::vector<OpenList> lists_;
    std::vector<std::size_t> open_; // the open items
    std::size_t box_start_ = kNone; // the current item's box with one blank after it
    std::size_t box_end_ = kNone;
    InlineStyle style_;
    std::uint32_t code_blocks_ = 0;
    bool first_cell_ = false;
    // Null until the first item starts; push() and new_line() drop what comes before.
    std::vector<InlineRun>* runs_ = nullptr; // the current item's
};

} // namespace

std::vector<ListItemMarkup> walk_list_items(std::string_view text,
                                            const markdown::Options& options) {
    return ListItemWalk(text).walk(options);
}

} // namespace quillet::blocks::markup::detail
