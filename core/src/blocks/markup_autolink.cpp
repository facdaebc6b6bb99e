// Bare links, e-mail addresses and footnote references in plain text.
#include "blocks/markup_walk.h"
#include "util/unicode.h"
#include "util/utf8.h"

#include <string>
#include <utility>

namespace quillet::blocks::markup {

using detail::kNone;
using detail::plain_run;

namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_host_char(unsigned char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.';
}

bool is_local_char(unsigned char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

// Tested byte by byte, which works on UTF-8 because an ASCII byte is never part of a longer
// character. A non-ASCII space does not end a URL.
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
    // `i` must not be past the end of `t`, or the unsigned subtraction wraps and the loop below
    // reads out of bounds. run() asks only for positions inside the text.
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
    // Writes the pieces to `out`.
    AutolinkScan(std::string_view text, std::vector<InlineRun>& out) : t_(text), out_(&out) {}
    // Only notes where each bare link stands, in `found`.
    AutolinkScan(std::string_view text, std::vector<TextRange>& found) : t_(text), found_(&found) {}

    // Walks `i` over the text while p_ marks where the text not yet written begins. A match writes
    // the plain stretch before it and moves both past its end; a miss moves `i` alone, so plain
    // text gathers until the next match or the end.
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
            // Steps over a whole character so that no search begins in the middle of one. The
            // minimum of 1 keeps the loop moving should the decoder report a length of 0.
            i += std::max<std::size_t>(1, util::decode_at(t_, i).second);
        }
        emit_plain(n);
    }

private:
    // Leaves p_ where it is: the caller must move it past the piece it writes next, or the same
    // text is written twice.
    void emit_plain(std::size_t upto) {
        if (out_ != nullptr && upto > p_) {
            push_run(*out_, plain_run(t_.substr(p_, upto - p_)));
        }
    }

    void emit_target(std::string_view text, std::string target) {
        // `text` must be a view into t_, since its offset is taken from the distance between the
        // two pointers. A copy of the text would give a meaningless start.
        const auto start = static_cast<std::size_t>(text.data() - t_.data());
        if (found_ != nullptr) {
            found_->push_back(TextRange{start, start + text.size()});
            return;
        }
        emit_plain(start);
        InlineRun run = plain_run(text);
        run.link = std::move(target);
        push_run(*out_, std::move(run));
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
        // Refuses an empty label and one with white space in it. In "[^a b]" the space at 3 comes
        // before the "]" at 5, so this is no reference; in "[^1]" the label is [2, 3) and the scan
        // goes on at 4. With no space left, first_space() gives kNone, which is larger than any
        // position.
        if (close == kNone || close == from || first_space(from) < close) {
            return kNone;
        }
        if (out_ != nullptr) {
            emit_plain(i);
            std::string_view label = t_.substr(from, close - from);
            InlineRun run = plain_run(label);
            run.footnote = std::string(label);
            push_run(*out_, std::move(run));
        }
        return close + 1;
    }

    // The first "]" at or after q (q never decreases between calls).
    std::size_t first_close(std::size_t q) {
        // The last answer holds for every q from where its search began up to the "]" found. A
        // search without result stores kNone, the largest value, and so answers all later calls
        // too; without this, a text of many "[^" and no "]" would be read to its end each time.
        if (!(close_from_ <= q && close_at_ >= q)) {
            close_from_ = q;
            close_at_ = t_.find(']', q);
        }
        return close_at_;
    }

    // The first White_Space character at or after q (q never decreases).
    std::size_t first_space(std::size_t q) {
        // Same range test as in first_close(), with a search that decodes characters, because
        // White_Space includes some outside ASCII.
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
        // An address needs its "@" right after the local part and at least one byte behind it.
        std::size_t at = local_end_;
        if (at >= n || t_[at] != '@' || at + 1 >= n) {
            return kNone;
        }
        // The domain depends on the place of the "@" alone, so its answer, a failure included,
        // serves every start in the same local part: for "abc@d" the positions of "a", "b" and "c"
        // share one reading.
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
    // Exactly one of out_ and found_ is set, by the constructor used; it decides whether runs are
    // written or ranges noted.
    std::vector<InlineRun>* out_ = nullptr;
    std::vector<TextRange>* found_ = nullptr;
    // Start of the text not yet written; never past the scan position.
    std::size_t p_ = 0;
    // kNone as the start of the range makes the first call search, as no position reaches it. The
    // same goes for space_from_.
    std::size_t close_from_ = kNone;
    std::size_t close_at_ = 0;
    std::size_t space_from_ = kNone;
    std::size_t space_at_ = 0;
    // The run of local-part characters read last, [local_from_, local_end_). Empty at first, so
    // the first position asked for is read.
    std::size_t local_from_ = 0;
    std::size_t local_end_ = 0;
    // The "@" that domain_end_ answers for; kNone matches no position, so the first one is read.
    std::size_t domain_at_ = kNone;
    std::size_t domain_end_ = kNone;
};

} // namespace

// Uses the same scan as detail::autolink(), so both agree on where links stand in a plain text.
// The ranges are byte offsets into `text`.
std::vector<TextRange> bare_links(std::string_view text) {
    std::vector<TextRange> found;
    AutolinkScan(text, found).run();
    return found;
}

namespace detail {

// Scans plain runs only; one with a flag or target, such as a code span or the text of a link, is
// moved over untouched. Each run is scanned alone, so a URL split over two runs is not seen whole:
// callers should have merged neighbouring plain text with push_run() first.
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

} // namespace detail

} // namespace quillet::blocks::markup
