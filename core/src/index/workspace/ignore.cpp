/*
 * Turns ignore-file text into compiled glob patterns and uses them to decide whether a path is
 * excluded. `IgnoreFile::parse` cleans up the lines and hands them to `compile`, which tokenizes
 * the glob and picks a cheap comparison where the shape allows one; `match` then asks the patterns
 * from last to first. `IgnoreStack` loads the user's global file once on construction, and `enter`
 * builds the rules of a folder on top of its parent's, so parents must be entered before children.
 * `is_ignored` climbs that chain from the deepest folder and weighs the sources against each
 * other. Files that are absent or can't be read count as having no rules.
 */
#include "index/workspace/ignore.h"

#include "util/ascii.h"
#include "util/utf8.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::index::workspace {

// ---------------------------------------------------------------------------
// Glob tokens and matching

struct IgnoreFile::Token {
    enum class Kind : unsigned char {
        Literal, // one byte
        AnyChar, // "?": one character other than "/"
        Star,    // "*": any run of characters other than "/"
        AnyDirs, // "**/": zero or more whole leading components, each with its "/"
        AnyAll,  // the "**" of a trailing "/**": anything at all
        Class,   // "[...]": one character other than "/"
    };
    // `byte` has a meaning for Literal tokens alone; `negated`, `ranges` and `named` belong to
    // Class tokens.
    Kind kind = Kind::Literal;
    char byte = 0;
    bool negated = false;
    // Inclusive code point pairs; a single character is stored as a pair with equal ends.
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::vector<int (*)(int)> named; // POSIX classes such as [:alpha:]
};

struct IgnoreFile::Pattern {
    // Literal and Suffix patterns are settled by plain string comparison; General ones need the
    // token matcher.
    enum class Shape : unsigned char { Literal, Suffix, General };
    std::vector<Token> tokens;
    Shape shape = Shape::General;
    std::string literal; // the whole pattern (Literal) or what follows "*" (Suffix)
    bool negated = false;
    // Set by a trailing "/": the pattern is skipped for anything that is not a folder.
    bool dir_only = false;
    // An anchored pattern is compared with the whole relative path, any other with the last
    // component alone.
    bool anchored = false;
};

// Defined here rather than in the header because `Pattern` is incomplete there, and the vector of
// patterns needs the full type to copy, move or destroy its elements.
IgnoreFile::IgnoreFile() = default;
IgnoreFile::IgnoreFile(IgnoreFile&&) noexcept = default;
IgnoreFile& IgnoreFile::operator=(IgnoreFile&&) noexcept = default;
IgnoreFile::IgnoreFile(const IgnoreFile&) = default;
IgnoreFile& IgnoreFile::operator=(const IgnoreFile&) = default;
IgnoreFile::~IgnoreFile() = default;

namespace {

using Token = IgnoreFile::Token;
using Kind = Token::Kind;

// Decodes the character at `i`; an invalid byte counts as one character of its own value.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    std::size_t len = util::valid_sequence_length(s.substr(i));
    if (len == 0) {
        return {static_cast<unsigned char>(s[i]), 1};
    }
    auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    // Joins the payload bits of the lead byte and the continuation bytes: for C3 A9, (0x03 << 6) |
    // 0x29 gives 0xE9, with length 2.
    switch (len) {
    case 1:
        return {b(0), 1};
    case 2:
        return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3:
        return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    default:
        return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                    (b(3) & 0x3F),
                4};
    }
}

// Returns the test for a POSIX class name, or null for an unknown one. The tests wrap <cctype>
// functions, which are defined only for unsigned char values and EOF, so the caller must keep
// larger code points away from them.
int (*posix_class(std::string_view name))(int) {
    if (name == "alnum")
        return [](int c) { return std::isalnum(c); };
    if (name == "alpha")
        return [](int c) { return std::isalpha(c); };
    if (name == "blank")
        return [](int c) { return static_cast<int>(c == ' ' || c == '\t'); };
    if (name == "cntrl")
        return [](int c) { return std::iscntrl(c); };
    if (name == "digit")
        return [](int c) { return std::isdigit(c); };
    if (name == "graph")
        return [](int c) { return std::isgraph(c); };
    if (name == "lower")
        return [](int c) { return std::islower(c); };
    if (name == "print")
        return [](int c) { return std::isprint(c); };
    if (name == "punct")
        return [](int c) { return std::ispunct(c); };
    if (name == "space")
        return [](int c) { return std::isspace(c); };
    if (name == "upper")
        return [](int c) { return std::isupper(c); };
    if (name == "xdigit")
        return [](int c) { return std::isxdigit(c); };
    return nullptr;
}

// The longest name of a POSIX class, "[:xdigit:]" and its kin.
constexpr std::size_t kLongestClassName = 6;

// Reads one item of a class body at `j`: a named class ("[:alpha:]"), a
// character (possibly escaped) or a range; adds it to `out` when given and
// returns the position after it. A "]" is read as a plain character here.
std::size_t read_class_item(std::string_view p, std::size_t j, Token* out) {
    // The window holds "[:", a name of up to six letters and ":]". In "[[:xdigit:]]" with `j` at 1
    // it ends at position 11, just after the inner "]". An unknown name falls through, and its "["
    // is then read as an ordinary character.
    if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
        // Only a short name can be a class: looking no further keeps a line of
        // "[:" from being rescanned to its end at every one of them.
        auto close = p.substr(0, j + 2 + kLongestClassName + 2).find(":]", j + 2);
        if (close != std::string_view::npos) {
            if (auto fn = posix_class(p.substr(j + 2, close - j - 2))) {
                if (out != nullptr) {
                    out->named.push_back(fn);
                }
                return close + 2;
            }
        }
    }
    // The escaped character is taken as it stands, so "\]" adds a "]" without closing the class.
    if (p[j] == '\\' && j + 1 < p.size()) {
        ++j;
    }
    auto [lo, len] = decode_at(p, j);
    j += len;
    char32_t hi = lo;
    // A "-" right before "]" is no range: "[a-]" holds "a" and "-". In "[a-c]" the item at 1 reads
    // "a", finds "-" at 2, takes "c" as the upper end and returns 4.
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
        std::size_t k = j + 1;
        if (p[k] == '\\' && k + 1 < p.size()) {
            ++k;
        }
        auto [h, hlen] = decode_at(p, k);
        hi = h;
        j = k + hlen;
    }
    // A reversed range such as "z-a" adds nothing, yet its characters are still consumed.
    if (out != nullptr && lo <= hi) {
        out->ranges.emplace_back(lo, hi);
    }
    // The result lies at least one byte past the starting position, which is what makes the loops
    // over class items end.
    return j;
}

// Where the class bodies of one pattern close. The reading from a position
// on does not depend on where the class began, so each position is read at
// most once for the whole pattern: a line of unclosed "[" costs linear time.
class ClassEnds {
public:
    // Keeps a view of the pattern, so the text must outlive this object.
    explicit ClassEnds(std::string_view p) : p_(p), memo_(p.size(), kUnknown) {}

    // The position after the "]" that closes a body read up to `j` (its first
    // item behind), or npos when none does.
    std::size_t close_from(std::size_t j) {
        std::size_t result = std::string_view::npos;
        path_.clear();
        while (j < p_.size()) {
            // An earlier class already read on from here, and its outcome holds for this one too.
            if (memo_[j] != kUnknown) {
                result = memo_[j];
                break;
            }
            // Tested before an item is read, so an escaped "]" can't end up here: the item with
            // the backslash has consumed it.
            if (p_[j] == ']') {
                result = j + 1;
                break;
            }
            path_.push_back(j);
            j = read_class_item(p_, j, nullptr);
        }
        // The positions stepped through on this call all lead to the same end, so they share one
        // answer, npos included.
        for (std::size_t k : path_) {
            memo_[k] = result;
        }
        return result;
    }

private:
    // Differs from npos because npos is itself a stored answer, meaning that no "]" closes the
    // body.
    static constexpr std::size_t kUnknown = std::string_view::npos - 1;
    std::string_view p_;
    std::vector<std::size_t> memo_;
    std::vector<std::size_t> path_;
};

// Parses "[...]" starting at `i` (the "["). Returns the position after "]",
// or nothing when the class is not closed (then "[" is literal). A "]" right
// after the "[" (or "[!") is a member, not the end.
std::optional<std::size_t> parse_class(std::string_view p, std::size_t i, ClassEnds& ends,
                                       Token& out) {
    std::size_t j = i + 1;
    out = Token{};
    out.kind = Kind::Class;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        out.negated = true;
        ++j;
    }
    if (j >= p.size()) {
        return std::nullopt;
    }
    // The first item is read outside `close_from`, since only there is a "]" a member. For "[]a]"
    // the item ends at 2, and the search from there finds the closing "]" at 3 and returns 4.
    const std::size_t end = ends.close_from(read_class_item(p, j, nullptr));
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // A second pass over the same items, now collecting them. It steps exactly as the search did
    // and so stops on the closing "]" at `end - 1`. Collecting only after the end is known avoids
    // building up members for a class that turns out to be unclosed.
    while (j < end - 1) {
        j = read_class_item(p, j, &out);
    }
    return end;
}

// Splits a glob into tokens from left to right. The "**" forms are tested before the plain "*",
// since "**" has its special meaning only as a whole path component; elsewhere, as in "a**b", it
// acts like one "*".
std::vector<Token> tokenize(std::string_view p) {
    std::vector<Token> tokens;
    ClassEnds class_ends(p);
    auto push = [&](Kind k, char byte = 0) {
        Token t;
        t.kind = k;
        t.byte = byte;
        tokens.push_back(std::move(t));
    };
    std::size_t i = 0;
    if (p == "**") {
        push(Kind::AnyAll);
        return tokens;
    }
    if (p.starts_with("**/")) {
        push(Kind::AnyDirs);
        i = 3;
    }
    while (i < p.size()) {
        char c = p[i];
        if (c == '/' && p.substr(i).starts_with("/**/")) {
            push(Kind::Literal, '/');
            push(Kind::AnyDirs);
            i += 4;
        } else if (c == '/' && p.substr(i) == "/**") {
            push(Kind::Literal, '/');
            push(Kind::AnyAll);
            i += 3;
        } else if (c == '*') {
            // A run of stars is consumed at once and becomes a single token.
            while (i < p.size() && p[i] == '*') {
                ++i;
            }
            if (tokens.empty() || tokens.back().kind != Kind::Star) {
                push(Kind::Star);
            }
        } else if (c == '?') {
            push(Kind::AnyChar);
            ++i;
        } else if (c == '[') {
            Token t;
            if (auto end = parse_class(p, i, class_ends, t)) {
                tokens.push_back(std::move(t));
                i = *end;
            } else {
                // With no closing "]" the bracket stands for itself, and the text after it is
                // tokenized as usual.
                push(Kind::Literal, '[');
                ++i;
            }
        } else if (c == '\\' && i + 1 < p.size()) {
            // Taking one byte is enough for a multi-byte character too: its remaining bytes are
            // 0x80 or above, so they follow as ordinary literals. A backslash at the very end of
            // the glob has nothing to escape and becomes a literal below.
            push(Kind::Literal, p[i + 1]);
            i += 2;
        } else {
            push(Kind::Literal, c);
            ++i;
        }
    }
    return tokens;
}

bool class_contains(const Token& t, char32_t c) {
    bool in = false;
    for (auto [lo, hi] : t.ranges) {
        if (c >= lo && c <= hi) {
            in = true;
            break;
        }
    }
    // The named classes cover ASCII alone; the bound also keeps the argument within what the
    // <cctype> functions accept.
    if (!in && c < 0x80) {
        for (auto fn : t.named) {
            if (fn(static_cast<int>(c))) {
                in = true;
                break;
            }
        }
    }
    // Negation flips the result: for "[!a-c]", "b" is found and gives false, "x" is not found and
    // gives true.
    return in != t.negated;
}

// Runs the tokens over `text` as a set of reachable positions.
bool match_tokens(const std::vector<Token>& tokens, std::string_view text) {
    // `cur[i]` is set when the tokens so far can match exactly the first `i` bytes, hence n + 1
    // entries. Tracking all positions together avoids backtracking: the work is bounded by the
    // number of tokens times the text length, however many stars a pattern has.
    const std::size_t n = text.size();
    // Reused between calls: a walk matches every entry against these patterns.
    thread_local std::vector<char> cur;
    thread_local std::vector<char> next;
    // The buffers still hold the previous call's marks, and perhaps another size.
    cur.assign(n + 1, 0);
    next.assign(n + 1, 0);
    cur[0] = 1;
    for (const Token& t : tokens) {
        // After a swap `next` holds the positions from two tokens ago, which must not leak into
        // this step.
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (t.kind) {
        case Kind::Literal:
            for (std::size_t i = 0; i < n; ++i) {
                if (cur[i] && text[i] == t.byte) {
                    next[i + 1] = 1;
                    any = true;
                }
            }
            break;
        case Kind::AnyChar:
        case Kind::Class:
            for (std::size_t i = 0; i < n; ++i) {
                if (!cur[i] || text[i] == '/') {
                    continue;
                }
                auto [c, len] = decode_at(text, i);
                if (t.kind == Kind::AnyChar || class_contains(t, c)) {
                    // Moves by the whole character, so "?" takes a two-byte letter in one step
                    // instead of stopping inside it.
                    next[i + len] = 1;
                    any = true;
                }
            }
            break;
        case Kind::Star: {
            bool carry = false;
            for (std::size_t j = 0; j <= n; ++j) {
                // From a reachable position the star can stop at each following one up to and
                // including the next "/", but not beyond it. For "a*b" on "axb", position 1
                // spreads to 1, 2 and 3, and the "b" then leads from 2 to 3.
                carry = carry || cur[j];
                if (carry) {
                    next[j] = 1;
                    any = true;
                }
                if (j < n && text[j] == '/') {
                    carry = false;
                }
            }
            break;
        }
        case Kind::AnyDirs: {
            bool seen = false;
            for (std::size_t j = 0; j <= n; ++j) {
                if (cur[j] || (seen && j > 0 && text[j - 1] == '/')) {
                    next[j] = 1;
                    any = true;
                }
                seen = seen || cur[j];
            }
            break;
        }
        case Kind::AnyAll: {
            bool seen = false;
            for (std::size_t j = 0; j <= n; ++j) {
                seen = seen || cur[j];
                if (seen) {
                    next[j] = 1;
                    any = true;
                }
            }
            break;
        }
        }
        // Without a reachable position the remaining tokens can't match either.
        if (!any) {
            return false;
        }
        std::swap(cur, next);
    }
    // The glob has to cover the whole text, so only the last position counts.
    return cur[n] != 0;
}

// Tokenizes the glob and classifies it: "Makefile" becomes Literal, "*.o" Suffix with ".o", and
// "a*" General. A lone "*" is a Suffix with empty text, which accepts whatever holds no "/".
IgnoreFile::Pattern compile(std::string_view glob) {
    IgnoreFile::Pattern pat;
    pat.tokens = tokenize(glob);
    bool all_literal = true;
    bool suffix = !pat.tokens.empty() && pat.tokens[0].kind == Kind::Star;
    for (std::size_t i = 0; i < pat.tokens.size(); ++i) {
        const auto& t = pat.tokens[i];
        if (t.kind != Kind::Literal) {
            all_literal = false;
            if (i > 0) {
                suffix = false;
            }
        } else if (t.byte == '/') {
            suffix = false;
        }
    }
    if (all_literal) {
        pat.shape = IgnoreFile::Pattern::Shape::Literal;
        for (const auto& t : pat.tokens) {
            // Built from tokens rather than from the glob, so escapes are already resolved: "\#x"
            // is compared as "#x".
            pat.literal.push_back(t.byte);
        }
    } else if (suffix) {
        pat.shape = IgnoreFile::Pattern::Shape::Suffix;
        for (std::size_t i = 1; i < pat.tokens.size(); ++i) {
            pat.literal.push_back(pat.tokens[i].byte);
        }
    }
    return pat;
}

bool pattern_matches(const IgnoreFile::Pattern& pat, std::string_view text) {
    switch (pat.shape) {
    case IgnoreFile::Pattern::Shape::Literal:
        return text == pat.literal;
    // Does what the star followed by literals would do in the matcher: the part before the suffix
    // may hold no "/". With "*.o", "a.o" matches and "src/a.o" does not. The length subtraction
    // can't underflow, as `ends_with` is tested first.
    case IgnoreFile::Pattern::Shape::Suffix:
        return text.ends_with(pat.literal) &&
               text.substr(0, text.size() - pat.literal.size()).find('/') == std::string_view::npos;
    case IgnoreFile::Pattern::Shape::General:
        break;
    }
    return match_tokens(pat.tokens, text);
}

// Whether the character at `i` is escaped, that is, preceded by an odd number of backslashes. With
// two, the first escapes the second and the character stays plain.
bool escaped_at(std::string_view s, std::size_t i) {
    std::size_t backslashes = 0;
    while (i > backslashes && s[i - backslashes - 1] == '\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

} // namespace

// Compiles the glob on each call; `IgnoreFile` keeps its patterns compiled instead.
bool glob_matches(std::string_view pattern, std::string_view text) {
    return pattern_matches(compile(pattern), text);
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
    IgnoreFile file;
    std::size_t pos = 0;
    // A UTF-8 byte order mark would otherwise become part of the first pattern.
    if (text.starts_with("\xEF\xBB\xBF")) {
        pos = 3;
    }
    // The steps on a line depend on their order: blanks go before the trailing "/" is looked for,
    // so "build/  " is still a folder pattern, and "!" goes before the slashes are examined. When
    // `pos` equals the size, one last empty line is read and skipped.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) {
            eol = text.size();
        }
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Tested on the raw line, so "\#name" gets through as a pattern, and its escape turns into
        // a plain "#" in `tokenize`.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t') &&
               !escaped_at(line, line.size() - 1)) {
            line.remove_suffix(1);
        }
        bool negated = false;
        if (!line.empty() && line[0] == '!') {
            negated = true;
            line.remove_prefix(1);
        }
        bool dir_only = false;
        // Removed before the test for anchoring, because a "/" at the end doesn't anchor: "build/"
        // applies at any depth.
        while (!line.empty() && line.back() == '/') {
            dir_only = true;
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        // Must come before the leading "/" is stripped, or "/build" would look unanchored and
        // match in subfolders as well.
        bool anchored = line.find('/') != std::string_view::npos;
        while (!line.empty() && line[0] == '/') {
            line.remove_prefix(1);
        }
        if (line.empty()) {
            continue;
        }
        Pattern pat = compile(line);
        pat.negated = negated;
        pat.dir_only = dir_only;
        pat.anchored = anchored;
        file.patterns_.push_back(std::move(pat));
    }
    return file;
}

// Tests the given path alone, not the folders above it: under "build/" the file "build/x" yields
// None. A caller that wants a folder's contents left out has to ask about the folder as well.
IgnoreMatch IgnoreFile::match(std::string_view rel, bool is_dir) const {
    std::string_view base = rel;
    if (auto slash = rel.rfind('/'); slash != std::string_view::npos) {
        base = rel.substr(slash + 1);
    }
    // Going backwards makes the first hit the last matching line, so "!keep.log" after "*.log"
    // brings that file back.
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        if (it->dir_only && !is_dir) {
            continue;
        }
        if (pattern_matches(*it, it->anchored ? rel : base)) {
            // A negated hit is reported as Whitelist rather than None, so that it can overrule
            // weaker sources.
            return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
        }
    }
    return IgnoreMatch::None;
}

// ---------------------------------------------------------------------------
// Reading ignore files

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
    // O_NONBLOCK matters before the type is known: opening a FIFO for reading would otherwise wait
    // for a writer, and the check below would not be reached.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // Only regular files: a FIFO or device named like an ignore file must not block the walk.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        // A failed read discards what came before, so a partial file is not taken for a complete
        // one.
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

std::optional<IgnoreFile> load_ignore(const std::string& path) {
    auto text = read_small_file(path);
    if (!text) {
        return std::nullopt;
    }
    IgnoreFile file = IgnoreFile::parse(*text);
    // A file with nothing but comments or blanks is treated as absent, which spares the matching
    // later on.
    if (file.empty()) {
        return std::nullopt;
    }
    return file;
}

std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    // The root already ends in "/", so "/" and ".git" give "/.git" without a doubled slash.
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

// Leaves "\n" alone, which is why callers that pass whole files cut at the first newline
// themselves.
std::string trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

using util::ascii_lower;

// The value of core.excludesFile in one Git config file, if set there.
std::optional<std::string> excludes_from_config(const std::string& path) {
    auto text = read_small_file(path);
    if (!text) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    // Keys count only while the latest section header was "core"; those before the first header
    // are skipped.
    bool in_core = false;
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t eol = text->find('\n', pos);
        if (eol == std::string::npos) {
            eol = text->size();
        }
        std::string line = trim_ascii(std::string_view(*text).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            auto close = line.find(']');
            std::string section = ascii_lower(trim_ascii(
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // Section names are compared without regard to case. A header with a subsection, such
            // as [core "x"], keeps the quoted part in its text and therefore doesn't equal "core".
            in_core = section == "core";
            continue;
        }
        if (!in_core) {
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        if (ascii_lower(trim_ascii(std::string_view(line).substr(0, eq))) != "excludesfile") {
            continue;
        }
        std::string value;
        bool quoted = false;
        // Quotes are dropped and only toggle `quoted`, within which "#" and ";" are ordinary
        // characters instead of starting a comment. A backslash yields a tab for "t", a newline
        // for "n" and otherwise the next character itself.
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i + 1 < line.size()) {
                char n = line[++i];
                value.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n);
            } else if ((c == '#' || c == ';') && !quoted) {
                break;
            } else {
                value.push_back(c);
            }
        }
        // Overwrites an earlier value, so the last setting in the file wins.
        found = trim_ascii(value);
    }
    return found;
}

// An unset variable and an empty one look the same to the caller.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

} // namespace

std::string global_excludes_path() {
    std::string home = env_or_empty("HOME");
    std::string xdg = env_or_empty("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is preferred, then ".config" under HOME; with neither, there is no folder to
    // look in.
    std::string config_dir = !xdg.empty() ? xdg : home.empty() ? std::string() : home + "/.config";
    std::optional<std::string> configured;
    if (!config_dir.empty()) {
        configured = excludes_from_config(config_dir + "/git/config");
    }
    if (!home.empty()) {
        // Read second so that a value in ~/.gitconfig overrides the one in the config folder.
        if (auto v = excludes_from_config(home + "/.gitconfig")) {
            configured = v;
        }
    }
    // An empty setting is passed over in favour of the default path below.
    if (configured && !configured->empty()) {
        if (configured->starts_with("~/")) {
            // Drops just the "~" and keeps the slash: "~/ignore" becomes HOME + "/ignore". Without
            // HOME the path can't be resolved, and the result is empty.
            return home.empty() ? std::string() : home + configured->substr(1);
        }
        return *configured;
    }
    return config_dir.empty() ? std::string() : config_dir + "/git/ignore";
}

// The global file is read once, here; later changes to it are not seen by this object.
IgnoreStack::IgnoreStack(bool require_git) : require_git_(require_git) {
    std::string path = global_excludes_path();
    if (!path.empty()) {
        global_ = load_ignore(path);
    }
}

namespace {

// ".git/info/exclude" of the repository whose ".git" sits in `dir`; a ".git"
// file (a linked worktree or submodule) points at the real Git folder.
std::optional<IgnoreFile> load_exclude(const std::string& dir) {
    std::string dot_git = join(dir, ".git");
    struct stat st {};
    if (::stat(dot_git.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        return load_ignore(dot_git + "/info/exclude");
    }
    auto text = read_small_file(dot_git);
    if (!text || !text->starts_with("gitdir:")) {
        return std::nullopt;
    }
    // Skips the seven characters of "gitdir:"; what follows is cut at the first newline.
    std::string git_dir = trim_ascii(std::string_view(*text).substr(7));
    if (auto nl = git_dir.find('\n'); nl != std::string::npos) {
        git_dir = trim_ascii(git_dir.substr(0, nl));
    }
    if (git_dir.empty()) {
        return std::nullopt;
    }
    // A relative target is resolved against the folder that holds the ".git" file, not the
    // process's working directory.
    if (git_dir[0] != '/') {
        git_dir = join(dir, git_dir);
    }
    // A linked worktree has a Git folder of its own, whose "commondir" names the shared one where
    // info/exclude is kept. With "/r/.git/worktrees/w" and "../..", the joined path leads to
    // "/r/.git". Without that file, the folder found so far is used.
    if (auto common = read_small_file(git_dir + "/commondir")) {
        std::string c = trim_ascii(*common);
        if (auto nl = c.find('\n'); nl != std::string::npos) {
            c = trim_ascii(c.substr(0, nl));
        }
        if (!c.empty()) {
            git_dir = c[0] == '/' ? c : join(git_dir, c);
        }
    }
    return load_ignore(git_dir + "/info/exclude");
}

// Uses lstat, so a symbolic link counts as present even if its target is gone.
bool exists_nofollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// `path` relative to `dir`, which must be one of its leading folders.
std::string_view relative_to(std::string_view dir, std::string_view path) {
    // The root's own "/" is the separator; other folders need one more character skipped. "/a/b"
    // gives "a/b" relative to "/" and "b" relative to "/a". A path equal to `dir` gives an empty
    // view.
    if (dir == "/") {
        return path.substr(1);
    }
    return path.size() > dir.size() ? path.substr(dir.size() + 1) : std::string_view();
}

} // namespace

std::shared_ptr<const DirRules> IgnoreStack::enter(std::shared_ptr<const DirRules> parent,
                                                   std::string dir,
                                                   const DirMarkers& markers) const {
    auto rules = std::make_shared<DirRules>();
    rules->dir = std::move(dir);
    if (markers.dot_ignore) {
        rules->dot_ignore = load_ignore(join(rules->dir, ".ignore"));
    }
    if (markers.git_ignore) {
        rules->git_ignore = load_ignore(join(rules->dir, ".gitignore"));
    }
    if (markers.git) {
        // Set even when no exclude file could be loaded, because it also marks the top of a
        // working tree for `is_ignored`.
        rules->has_git = true;
        rules->git_exclude = load_exclude(rules->dir);
    }
    // Has to be computed before `parent` is moved from on the next line; afterwards the pointer is
    // null and the inherited flag would be lost.
    rules->in_git = rules->has_git || (parent && parent->in_git);
    rules->parent = std::move(parent);
    return rules;
}

std::shared_ptr<const DirRules> IgnoreStack::enter_chain(const std::string& dir) const {
    std::vector<std::string> folders;
    std::string cur = dir;
    // `DirRules::dir` must have no trailing "/", and the size test keeps the root itself intact.
    while (cur.size() > 1 && cur.back() == '/') {
        cur.pop_back();
    }
    // Collects the folders from the deepest up: "/a/b" gives "/a/b", "/a" and "/".
    for (;;) {
        folders.push_back(cur);
        if (cur == "/" || cur.empty()) {
            break;
        }
        auto slash = cur.rfind('/');
        if (slash == std::string::npos) {
            break;
        }
        cur = slash == 0 ? std::string("/") : cur.substr(0, slash);
    }
    std::shared_ptr<const DirRules> rules;
    // Enters them in reverse, from the root down, since each set of rules needs its parent's
    // finished first. The last one made belongs to `dir` and is returned.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        DirMarkers m;
        m.dot_ignore = exists_nofollow(join(*it, ".ignore"));
        m.git_ignore = exists_nofollow(join(*it, ".gitignore"));
        m.git = exists_nofollow(join(*it, ".git"));
        rules = enter(rules, *it, m);
    }
    return rules;
}

// Climbs from the path's folder to the top and keeps, for each source, the first opinion found,
// which is the deepest one. The sources are compared only after the climb.
bool IgnoreStack::is_ignored(const DirRules& rules, std::string_view path, bool is_dir) const {
    const bool any_git = !require_git_ || rules.in_git;
    IgnoreMatch m_ignore = IgnoreMatch::None;
    IgnoreMatch m_git = IgnoreMatch::None;
    IgnoreMatch m_exclude = IgnoreMatch::None;
    std::string_view repo_root;
    bool saw_git = false;
    for (const DirRules* level = &rules; level; level = level->parent.get()) {
        // Patterns are relative to the folder of their own file, so the same path is cut anew at
        // each level.
        std::string_view rel = relative_to(level->dir, path);
        if (m_ignore == IgnoreMatch::None && level->dot_ignore) {
            m_ignore = level->dot_ignore->match(rel, is_dir);
        }
        // Ignores Git's files above the top of the working tree, while ".ignore" files go on
        // counting up to the root.
        if (any_git && !saw_git) {
            if (m_git == IgnoreMatch::None && level->git_ignore) {
                m_git = level->git_ignore->match(rel, is_dir);
            }
            if (m_exclude == IgnoreMatch::None && level->git_exclude) {
                m_exclude = level->git_exclude->match(rel, is_dir);
            }
        }
        if (level->has_git && repo_root.empty()) {
            repo_root = level->dir;
        }
        // Updated after the level's own files were consulted: the folder holding ".git" still
        // contributes its .gitignore and exclude file, and only those above it are cut off.
        saw_git = saw_git || level->has_git;
    }
    IgnoreMatch m_global = IgnoreMatch::None;
    if (any_git && global_) {
        // Global patterns belong to no folder, so anchored ones are taken from the nearest
        // repository top, or from "/" outside a repository.
        m_global = global_->match(relative_to(repo_root.empty() ? "/" : repo_root, path), is_dir);
    }
    // In order of strength, the first source with an opinion decides. If ".ignore" has "!a.log"
    // and ".gitignore" has "*.log", the Whitelist comes first and "a.log" is kept.
    for (IgnoreMatch m : {m_ignore, m_git, m_exclude, m_global}) {
        if (m != IgnoreMatch::None) {
            return m == IgnoreMatch::Ignore;
        }
    }
    return false;
}

} // namespace quillet::index::workspace
