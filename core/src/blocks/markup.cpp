#include "blocks/markup.h"

#include "blocks/walk.h"
#include "markdown/destination.h"
#include "markdown/parser.h"
#include "text/utf16_offsets.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quillet::blocks::markup {

namespace {

using markdown::Event;
using markdown::EventKind;
using markdown::Tag;

constexpr std::size_t kNone = std::string_view::npos;

// Text the parser can read as it is: ill-formed UTF-8 becomes U+FFFD so that
// every run comes out well formed.
class WellFormed {
public:
    explicit WellFormed(std::string_view text) {
        if (util::is_valid_utf8(text)) {
            view_ = text;
        } else {
            owned_ = util::to_utf8_lossy(text);
            view_ = owned_;
        }
    }
    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};

void decrement(std::uint32_t& depth) {
    if (depth > 0) {
        --depth;
    }
}

template <class T> void pop(std::vector<T>& stack) {
    if (!stack.empty()) {
        stack.pop_back();
    }
}

bool same_style(const InlineRun& a, const InlineRun& b) {
    return a.emphasis == b.emphasis && a.strong == b.strong && a.strikethrough == b.strikethrough &&
           a.code == b.code && a.link == b.link && a.image == b.image && a.footnote == b.footnote;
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

// Adjusts the depths and stacks of `style` for an inline container event;
// false when the event is not one of those.
bool apply_style(InlineStyle& style, const Event& e, bool track_images) {
    if (e.kind != EventKind::Start && e.kind != EventKind::End) {
        return false;
    }
    bool open = e.kind == EventKind::Start;
    auto step = [open](std::uint32_t& depth) {
        if (open) {
            ++depth;
        } else {
            decrement(depth);
        }
    };
    switch (e.tag) {
    case Tag::Emphasis:
        step(style.emphasis);
        return true;
    case Tag::Strong:
        step(style.strong);
        return true;
    case Tag::Strikethrough:
        step(style.strikethrough);
        return true;
    case Tag::Link:
        if (open) {
            style.links.emplace_back(e.text);
        } else {
            pop(style.links);
        }
        return true;
    case Tag::Image:
        if (!track_images) {
            return true;
        }
        if (open) {
            ImageTarget image{.destination = std::string(e.text),
                              .title = e.title.empty() ? std::nullopt
                                                       : std::optional<std::string>(e.title),
                              .path = std::nullopt,
                              .file_url = false};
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

// ---- bare links and footnote references in plain text ----

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_host_char(unsigned char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.';
}

bool is_local_char(unsigned char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

bool ends_url(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '<';
}

bool is_trailing_punctuation(unsigned char c) {
    switch (c) {
    case '!':
    case '"':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case ']':
    case '}':
        return true;
    default:
        return false;
    }
}

// `prefix` (lower case ASCII) at `i`, ignoring ASCII case.
bool has_prefix_at(std::string_view t, std::size_t i, std::string_view prefix) {
    if (t.size() - i < prefix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        auto c = static_cast<unsigned char>(t[i + k]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        if (c != static_cast<unsigned char>(prefix[k])) {
            return false;
        }
    }
    return true;
}

// Cuts one plain text into plain pieces, bare links, e-mail links and
// footnote references. Every search that could run again from a later
// position remembers its answer, so a scan stays linear in the text whatever
// it holds (long words without "@", "[^" without "]" ...).
class AutolinkScan {
public:
    AutolinkScan(std::string_view text, std::vector<InlineRun>& out) : t_(text), out_(out) {}

    void run() {
        const std::size_t n = t_.size();
        std::size_t i = 0;
        while (i < n) {
            if (std::size_t next = footnote_at(i); next != kNone) {
                i = p_ = next;
                continue;
            }
            std::size_t k = 0;
            bool www = false;
            if (has_prefix_at(t_, i, "https://")) {
                k = 8;
            } else if (has_prefix_at(t_, i, "http://")) {
                k = 7;
            } else if (has_prefix_at(t_, i, "www.")) {
                k = 4;
                www = true;
            }
            if (k > 0) {
                if (std::size_t end = url_end(i, k); end != kNone) {
                    std::string_view text = t_.substr(i, end - i);
                    emit_target(text,
                                (www ? std::string("http://") : std::string()) + std::string(text));
                    i = p_ = end;
                    continue;
                }
            } else if (std::size_t end = email_end(i); end != kNone) {
                std::string_view text = t_.substr(i, end - i);
                emit_target(text, "mailto:" + std::string(text));
                i = p_ = end;
                continue;
            }
            i += std::max<std::size_t>(1, util::decode_at(t_, i).second);
        }
        emit_plain(n);
    }

private:
    void emit_plain(std::size_t upto) {
        if (upto > p_) {
            push_run(out_, plain_run(t_.substr(p_, upto - p_)));
        }
    }

    void emit_target(std::string_view text, std::string target) {
        emit_plain(text.data() - t_.data());
        InlineRun run = plain_run(text);
        run.link = std::move(target);
        push_run(out_, std::move(run));
    }

    // A footnote reference "[^label]" at i: emits it and returns the position
    // after its "]", or kNone.
    std::size_t footnote_at(std::size_t i) {
        const std::size_t n = t_.size();
        if (t_[i] != '[' || i + 2 >= n || t_[i + 1] != '^') {
            return kNone;
        }
        std::size_t from = i + 2;
        std::size_t close = first_close(from);
        if (close == kNone || close == from || first_space(from) < close) {
            return kNone;
        }
        emit_plain(i);
        std::string_view label = t_.substr(from, close - from);
        InlineRun run = plain_run(label);
        run.footnote = std::string(label);
        push_run(out_, std::move(run));
        return close + 1;
    }

    // The first "]" at or after q (q never decreases between calls).
    std::size_t first_close(std::size_t q) {
        if (!(close_from_ <= q && close_at_ >= q)) {
            close_from_ = q;
            close_at_ = t_.find(']', q);
        }
        return close_at_;
    }

    // The first White_Space character at or after q (q never decreases).
    std::size_t first_space(std::size_t q) {
        if (!(space_from_ <= q && space_at_ >= q)) {
            space_from_ = q;
            space_at_ = kNone;
            for (std::size_t j = q; j < t_.size();) {
                auto [c, len] = util::decode_at(t_, j);
                if (util::is_white_space(c)) {
                    space_at_ = j;
                    break;
                }
                j += std::max<std::size_t>(1, len);
            }
        }
        return space_at_;
    }

    // The end of a bare URL whose prefix of length k starts at i, or kNone.
    std::size_t url_end(std::size_t i, std::size_t k) const {
        const std::size_t n = t_.size();
        if (i + k >= n) {
            return kNone;
        }
        std::size_t host_end = i + k;
        bool dot = false;
        while (host_end < n && is_host_char(static_cast<unsigned char>(t_[host_end]))) {
            dot = dot || t_[host_end] == '.';
            ++host_end;
        }
        if (host_end == i + k || !dot) {
            return kNone;
        }
        std::size_t end = host_end;
        while (end < n && !ends_url(static_cast<unsigned char>(t_[end]))) {
            ++end;
        }
        while (end > i && is_trailing_punctuation(static_cast<unsigned char>(t_[end - 1]))) {
            --end;
        }
        return end <= i + k ? kNone : end;
    }

    // The end of an e-mail address starting at i, or kNone.
    std::size_t email_end(std::size_t i) {
        const std::size_t n = t_.size();
        if (!is_local_char(static_cast<unsigned char>(t_[i]))) {
            return kNone;
        }
        // Every position inside one run of local-part characters ends at the same place.
        if (!(i > local_from_ && i < local_end_)) {
            local_from_ = i;
            local_end_ = i;
            while (local_end_ < n && is_local_char(static_cast<unsigned char>(t_[local_end_]))) {
                ++local_end_;
            }
        }
        std::size_t at = local_end_;
        if (at >= n || t_[at] != '@' || at + 1 >= n) {
            return kNone;
        }
        if (domain_at_ != at) {
            domain_at_ = at;
            domain_end_ = kNone;
            std::size_t end = at + 1;
            while (end < n && is_host_char(static_cast<unsigned char>(t_[end]))) {
                ++end;
            }
            std::string_view domain = t_.substr(at + 1, end - at - 1);
            if (!domain.empty() && domain.find('.') != kNone) {
                while (end > at + 1 && (t_[end - 1] == '-' || t_[end - 1] == '.')) {
                    --end;
                }
                if (t_.substr(at + 1, end - at - 1).find('.') != kNone) {
                    domain_end_ = end;
                }
            }
        }
        return domain_end_;
    }

    std::string_view t_;
    std::vector<InlineRun>& out_;
    std::size_t p_ = 0;
    std::size_t close_from_ = kNone;
    std::size_t close_at_ = 0;
    std::size_t space_from_ = kNone;
    std::size_t space_at_ = 0;
    std::size_t local_from_ = 0;
    std::size_t local_end_ = 0;
    std::size_t domain_at_ = kNone;
    std::size_t domain_end_ = kNone;
};

std::vector<InlineRun> autolink(std::vector<InlineRun> runs) {
    std::vector<InlineRun> out;
    out.reserve(runs.size());
    for (InlineRun& run : runs) {
        if (run.plain()) {
            AutolinkScan(run.text, out).run();
        } else {
            out.push_back(std::move(run));
        }
    }
    return out;
}

// What one walk over the events of a well-formed piece of Markdown gives:
// its runs before the autolink pass, its text as a reader sees it (each
// paragraph, heading, item, table row, code line and soft break on a line
// of its own, a row's cells a tab apart) and where the first line of its first code body starts (a
// byte of the text; npos without a code line).
struct Walked {
    std::vector<InlineRun> runs;
    std::string text;
    std::size_t code_start = kNone;
};

Walked walk_block(std::string_view text, const markdown::Options& options) {
    Walked out;
    InlineStyle style;
    std::uint32_t code_blocks = 0;
    bool first_cell = false;
    // A paragraph, heading, list item, code or HTML block or table row
    // inside the block starts on a line of its own; run together, two items
    // would read as one word.
    auto new_line = [&out] {
        if (!out.runs.empty() && !out.runs.back().text.ends_with('\n')) {
            out.runs.push_back(plain_run("\n"));
        }
        if (!out.text.empty() && !out.text.ends_with('\n')) {
            out.text.push_back('\n');
        }
    };
    markdown::Parser parser(text, options);
    while (const Event* e = parser.next()) {
        if (apply_style(style, *e, true)) {
            continue;
        }
        switch (e->kind) {
        case EventKind::Start:
            switch (e->tag) {
            case Tag::CodeBlock:
                ++code_blocks;
                new_line();
                break;
            case Tag::TableHead:
            case Tag::TableRow:
                new_line();
                first_cell = true;
                break;
            case Tag::TableCell:
                // The cells of a row, a tab apart.
                if (!std::exchange(first_cell, false)) {
                    push_run(out.runs, plain_run("\t"));
                    out.text.push_back('\t');
                }
                break;
            case Tag::Paragraph:
            case Tag::Item:
            case Tag::Heading:
            case Tag::HtmlBlock:
                new_line();
                break;
            default:
                break;
            }
            break;
        case EventKind::End:
            if (e->tag == Tag::CodeBlock) {
                decrement(code_blocks);
            } else if (e->tag == Tag::Heading) {
                // What follows a heading in a tight list item opens no paragraph.
                new_line();
            }
            break;
        case EventKind::Text:
            if (code_blocks > 0 && out.code_start == kNone) {
                const std::size_t at = std::min(e->start, text.size());
                const std::size_t line = text.find_last_of("\r\n", at == 0 ? kNone : at - 1);
                out.code_start = line == kNone || at == 0 ? 0 : line + 1;
            }
            push_run(out.runs, code_blocks == 0 ? styled_run(e->text, style) : code_run(e->text));
            out.text += e->text;
            break;
        case EventKind::Code:
            push_run(out.runs, code_run(e->text));
            out.text += e->text;
            break;
        case EventKind::Html:
        case EventKind::InlineHtml:
            push_run(out.runs, plain_run(e->text));
            out.text += e->text;
            break;
        case EventKind::SoftBreak:
            push_run(out.runs, plain_run(" "));
            out.text.push_back('\n');
            break;
        case EventKind::HardBreak:
            push_run(out.runs, plain_run("\n"));
            out.text.push_back('\n');
            break;
        default:
            break;
        }
    }
    return out;
}

// The parser's options for a block of a document whose link reference
// definitions are `references` (none: the block's own only).
markdown::Options with_references(const ParseOptions& options,
                                  const markdown::LinkReferences* references) {
    markdown::Options out = options.markdown();
    out.references = references;
    return out;
}

// Runs of the events of a well-formed piece of Markdown, before the autolink pass.
std::vector<InlineRun> walk_inlines(std::string_view text, const markdown::Options& options) {
    return walk_block(text, options).runs;
}

// The text without its trailing line breaks.
std::string_view without_trailing_breaks(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A line break closing a text's runs (a code block's last line) draws nothing.
void drop_closing_breaks(std::vector<InlineRun>& runs) {
    while (!runs.empty() && runs.back().text.ends_with('\n')) {
        runs.back().text.pop_back();
        if (runs.back().text.empty()) {
            runs.pop_back();
        }
    }
}

// UTF-16 offsets of byte positions of one text, asked mostly in rising order.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}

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

// The list items of a list item block's text: each item's marker, depth and
// box, and the runs of its own content up to the next item.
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
            first_cell_ = e.tag == Tag::TableHead || e.tag == Tag::TableRow;
        } else if (e.tag == Tag::TableCell && !std::exchange(first_cell_, false)) {
            // The cells of a row, a tab apart.
            push(plain_run("\t"));
        }
    }

    void start_item(const Event& e) {
        std::string_view line = text_.substr(std::min(e.start, text_.size()));
        line = line.substr(0, std::min(line.find_first_of("\r\n"), line.size()));
        const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
        const std::optional<walk::ListMarker> marker = walk::parse_list_marker(line.substr(indent));
        ListItemMarkup& item = items_.emplace_back();
        item.depth = static_cast<std::uint32_t>(open_.size());
        item.loose_list = !lists_.empty() && lists_.back().loose;
        item.utf16_start = utf16_.at(e.start);
        item.utf16_end = item.utf16_start;
        if (marker) {
            item.marker = std::string(marker->marker);
            item.ordered = !lists_.empty() && lists_.back().ordered && marker->ordered;
        }
        box_start_ = box_end_ = kNone;
        open_.push_back(items_.size() - 1);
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
                open_.pop_back();
            }
        } else if (e.tag == Tag::CodeBlock) {
            decrement(code_blocks_);
        } else if (e.tag == Tag::Heading) {
            // What follows a heading in a tight list item opens no paragraph.
            new_line();
        }
    }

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
        if (box_start_ != kNone && e.start < box_end_ && e.end > box_start_ &&
            run.text == text_.substr(e.start, e.end - e.start)) {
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
    std::vector<OpenList> lists_;
    std::vector<std::size_t> open_; // the open items
    std::size_t box_start_ = kNone; // the current item's box with one blank after it
    std::size_t box_end_ = kNone;
    InlineStyle style_;
    std::uint32_t code_blocks_ = 0;
    bool first_cell_ = false;
    std::vector<InlineRun>* runs_ = nullptr; // the current item's
};

TableMarkup walk_table(std::string_view text, const markdown::Options& options) {
    TableMarkup table;
    InlineStyle style;
    Cell cell;
    std::vector<Cell> row;
    // The cells of the current row, those past the limit included.
    std::uint64_t columns = 0;
    markdown::Parser parser(text, options);
    while (const Event* e = parser.next()) {
        if (apply_style(style, *e, false)) {
            continue;
        }
        switch (e->kind) {
        case EventKind::Start:
            switch (e->tag) {
            case Tag::Table: {
                std::size_t count = std::min(e->alignments.size(), kMaxTableColumns);
                table.alignments.assign(e->alignments.begin(), e->alignments.begin() + count);
                break;
            }
            case Tag::TableRow:
                row.clear();
                break;
            case Tag::TableCell:
                cell.clear();
                break;
            default:
                break;
            }
            break;
        case EventKind::End:
            switch (e->tag) {
            case Tag::TableHead:
                if (!row.empty()) {
                    table.header = std::move(row);
                    row.clear();
                }
                columns = 0;
                break;
            case Tag::TableRow:
                if (table.rows.size() < kMaxTableRows) {
                    table.rows.push_back(std::move(row));
                } else {
                    ++table.omitted_rows;
                }
                row.clear();
                columns = 0;
                break;
            case Tag::TableCell:
                if (row.size() < kMaxTableColumns) {
                    row.push_back(std::move(cell));
                }
                ++columns;
                if (columns > kMaxTableColumns) {
                    table.omitted_columns =
                        std::max<std::uint64_t>(table.omitted_columns, columns - kMaxTableColumns);
                }
                cell.clear();
                break;
            default:
                break;
            }
            break;
        case EventKind::Text:
            push_run(cell, styled_run(e->text, style));
            break;
        case EventKind::Code:
            push_run(cell, code_run(e->text));
            break;
        case EventKind::SoftBreak:
            push_run(cell, plain_run(" "));
            break;
        case EventKind::HardBreak:
            push_run(cell, plain_run("\n"));
            break;
        default:
            break;
        }
    }
    return table;
}

// The label of a footnote definition at the start of `text` ("[^label]:"
// after spaces and tabs) and the position after its ":", or nothing.
std::optional<std::pair<std::string, std::size_t>> footnote_definition(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == kNone || !text.substr(i).starts_with("[^")) {
        return std::nullopt;
    }
    std::size_t from = i + 2;
    std::size_t close = text.find(']', from);
    if (close == kNone || close == from || close + 1 >= text.size() || text[close + 1] != ':') {
        return std::nullopt;
    }
    std::string_view label = text.substr(from, close - from);
    for (std::size_t j = 0; j < label.size();) {
        auto [c, len] = util::decode_at(label, j);
        if (util::is_white_space(c)) {
            return std::nullopt;
        }
        j += std::max<std::size_t>(1, len);
    }
    return std::pair{std::string(label), close + 2};
}

} // namespace

InlineRun styled_run(std::string_view text, const InlineStyle& style) {
    InlineRun run;
    run.text.assign(text);
    run.emphasis = style.emphasis > 0;
    run.strong = style.strong > 0;
    run.strikethrough = style.strikethrough > 0;
    run.code = style.code > 0;
    if (!style.links.empty()) {
        run.link = style.links.back();
    }
    if (!style.images.empty()) {
        run.image = style.images.back();
    }
    return run;
}

void push_run(std::vector<InlineRun>& runs, InlineRun run) {
    if (run.text.empty()) {
        return;
    }
    if (!runs.empty() && same_style(runs.back(), run)) {
        runs.back().text += run.text;
        return;
    }
    runs.push_back(std::move(run));
}

std::vector<InlineRun> inline_runs(std::string_view text, const ParseOptions& options,
                                   const markdown::LinkReferences* references) {
    WellFormed source(text);
    return autolink(walk_inlines(source.view(), with_references(options, references)));
}

BlockMarkup block_markup(std::string_view text, const Block& block, const ParseOptions& parse,
                         const markdown::LinkReferences* references) {
    const markdown::Options options = with_references(parse, references);
    WellFormed source(text);
    BlockMarkup out;
    const BlockKind kind = block.kind();
    if (kind.is<BlockKind::Table>()) {
        out.table = walk_table(source.view(), options);
        out.text = without_trailing_breaks(source.view());
        return out;
    }
    std::string_view inline_text = source.view();
    if (auto definition = footnote_definition(source.view())) {
        inline_text = source.view().substr(definition->second);
        inline_text.remove_prefix(std::min(inline_text.find_first_not_of(' '), inline_text.size()));
        out.footnote_definition = std::move(definition->first);
    }
    Walked walked = walk_block(inline_text, options);
    out.runs = autolink(std::move(walked.runs));
    drop_closing_breaks(out.runs);
    if (kind.is<BlockKind::Heading>() || kind.is<BlockKind::BlockQuote>() ||
        kind.is<BlockKind::ListItem>()) {
        out.text = without_trailing_breaks(walked.text);
    } else if (kind.is<BlockKind::CodeFence>()) {
        // Every code line ends in a line break; blank lines before the
        // closing fence are code too.
        out.text = std::move(walked.text);
        if (out.text.ends_with('\n')) {
            out.text.pop_back();
        }
        out.text_start =
            walked.code_start == kNone || out.footnote_definition ? text.size() : walked.code_start;
    } else if (!kind.is<BlockKind::Frontmatter>() && !kind.is<BlockKind::ThematicBreak>()) {
        out.text = without_trailing_breaks(source.view());
    }
    return out;
}

std::vector<ListItemMarkup> list_items(std::string_view text, const ParseOptions& options,
                                       const markdown::LinkReferences* references) {
    WellFormed source(text);
    return ListItemWalk(source.view()).walk(with_references(options, references));
}

namespace {

// The window's bytes [start, end) for its UTF-16 offsets.
std::pair<std::uint64_t, std::uint64_t> window_bytes(const text::Rope& rope, std::uint64_t start,
                                                     std::uint64_t end) {
    const std::uint64_t length = rope.len_bytes();
    auto byte_at = [&](std::uint64_t u) -> std::uint64_t {
        if (u > rope.len_utf16()) {
            return length;
        }
        return rope.summary_at_utf16(static_cast<std::size_t>(u)).bytes;
    };
    const std::uint64_t s = byte_at(start);
    return {s, end > start ? byte_at(end) : s};
}

} // namespace

std::span<const Block> blocks_in_window(const text::Rope& rope, const std::vector<Block>& blocks,
                                        std::uint64_t start, std::uint64_t end) {
    const auto [s, e] = window_bytes(rope, start, end);
    // Blocks are in text order and do not overlap.
    auto first = std::partition_point(blocks.begin(), blocks.end(),
                                      [s](const Block& b) { return b.byte_end() <= s; });
    auto last = std::partition_point(first, blocks.end(),
                                     [e](const Block& b) { return b.byte_start() < e; });
    return {first, last};
}

std::pair<std::size_t, std::size_t> window_range(const text::Rope& rope, const BlockList& blocks,
                                                 std::uint64_t start, std::uint64_t end) {
    const auto [s, e] = window_bytes(rope, start, end);
    const std::size_t first = blocks.count_ending_by(s);
    return {first, std::max(first, blocks.count_starting_before(e))};
}

std::span<const Block> blocks_in_window(const text::Rope& rope, const BlockList& blocks,
                                        std::uint64_t start, std::uint64_t end) {
    const auto [first, last] = window_range(rope, blocks, start, end);
    return blocks.exact_range(first, last);
}

std::vector<BlockMarkupEntry> markup(const text::Rope& rope, const std::vector<Block>& blocks,
                                     const ParseOptions& options, std::uint64_t start,
                                     std::uint64_t end, MarkupCache* cache,
                                     const markdown::LinkReferences* references) {
    return window_markup(rope, blocks_in_window(rope, blocks, start, end), options, cache,
                         references);
}

std::vector<BlockMarkupEntry> window_markup(const text::Rope& rope, std::span<const Block> window,
                                            const ParseOptions& options, MarkupCache* cache,
                                            const markdown::LinkReferences* references) {
    static const markdown::LinkReferences kNoReferences;
    const markdown::LinkReferences& around = references ? *references : kNoReferences;
    const std::uint64_t length = rope.len_bytes();
    text::Utf16Offsets utf16(rope);
    std::unordered_map<std::uint64_t, MarkupCache::Kept> kept;
    if (cache) {
        if (cache->options_ != options || cache->references_ != around) {
            cache->kept_.clear();
            cache->options_ = options;
            cache->references_ = around;
        }
        cache->parsed_ = 0;
    }
    std::vector<BlockMarkupEntry> entries;
    for (const Block& block : window) {
        std::uint64_t text_end = std::min(block.byte_end(), length);
        std::string text;
        if (block.byte_start() < text_end) {
            text = rope.slice_bytes(static_cast<std::size_t>(block.byte_start()),
                                    static_cast<std::size_t>(text_end));
        }
        // An item's children are nested by their columns, and a code
        // block's lines lose its indent: their first line is read from its
        // start, the blanks before the marker or fence included.
        std::size_t lead = 0;
        while (lead < block.byte_start()) {
            const char c = rope.byte_at(static_cast<std::size_t>(block.byte_start() - lead - 1));
            if (c != ' ' && c != '\t') {
                break;
            }
            ++lead;
        }
        const std::uint64_t line_start = block.byte_start() - lead;
        if (line_start > 0) {
            const char before = rope.byte_at(static_cast<std::size_t>(line_start - 1));
            lead = before == '\n' || before == '\r' ? lead : 0;
        }
        const std::string line_text =
            lead == 0 ? text
                      : rope.slice_bytes(static_cast<std::size_t>(block.byte_start() - lead),
                                         static_cast<std::size_t>(block.byte_start())) +
                            text;
        const bool code = block.kind().is<BlockKind::CodeFence>();
        MarkupCache::Kept* earlier = nullptr;
        if (cache) {
            const auto found = cache->kept_.find(block.id());
            if (found != cache->kept_.end() && found->second.kind == block.kind() &&
                found->second.lead == lead && found->second.source == line_text) {
                earlier = &found->second;
            }
        }
        BlockMarkup content;
        if (earlier) {
            content = earlier->content;
            kept.insert_or_assign(block.id(), std::move(*earlier));
        } else {
            content = block_markup(code ? line_text : text, block, options, references);
            if (block.kind().is<BlockKind::ListItem>()) {
                content.items = list_items(line_text, options, references);
                for (ListItemMarkup& item : content.items) {
                    item.utf16_start -= std::min<std::uint64_t>(item.utf16_start, lead);
                    item.utf16_end -= std::min<std::uint64_t>(item.utf16_end, lead);
                }
            }
            if (cache) {
                ++cache->parsed_;
                kept.insert_or_assign(block.id(),
                                      MarkupCache::Kept{block.kind(), line_text, lead, content});
            }
        }
        // Where the text starts, from the start of what was read.
        const std::uint64_t text_start =
            block.byte_start() - (code ? lead : 0) + content.text_start;
        // In the order of the bytes, mostly.
        const std::uint64_t utf16_start = utf16.at(block.byte_start());
        const std::uint64_t utf16_text_start = utf16.at(text_start);
        const std::uint64_t utf16_end = utf16.at(block.byte_end());
        entries.push_back(BlockMarkupEntry{
            .id = block.id(),
            .utf16_start = utf16_start,
            .utf16_end = utf16_end,
            .runs = std::move(content.runs),
            .table = std::move(content.table),
            .footnote_definition = std::move(content.footnote_definition),
            .items = std::move(content.items),
            .text = std::move(content.text),
            .text_start = utf16_text_start,
        });
        for (ListItemMarkup& item : entries.back().items) {
            item.utf16_start += entries.back().utf16_start;
            item.utf16_end += entries.back().utf16_start;
        }
    }
    if (cache) {
        cache->kept_ = std::move(kept);
    }
    return entries;
}

} // namespace quillet::blocks::markup
