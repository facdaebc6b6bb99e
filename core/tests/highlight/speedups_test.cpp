// The engine's speedups (keyword guards answered by a callout, positions
// skipped where no match can start) must never change a result: patterns
// and whole grammars are compared with and without them.
#include "highlight/grammar_set.h"
#include "highlight/keyword_lookaround.h"
#include "highlight/parse_state.h"
#include "highlight/pattern_rewrite.h"
#include "highlight/regex.h"
#include "highlight/start_filter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace quillet::highlight {
namespace {

// Only tells whether the rewriter changed the text, not whether the new text is right. That the
// changed patterns still match alike is left to MatchesLikeTheGuard.
bool rewritten(std::string_view source) {
    return rewrite_keyword_lookarounds(source) != source;
}

// Each row pins one side of a limit. A guard of four words is rewritten and one of two words is
// not; a plain capturing or non-capturing group is rewritten with eight words but not with seven,
// nor when it ends in an empty alternative. A rejected pattern has to come back byte for byte,
// since the check is plain string equality.
TEST(KeywordLookaround, RewritesGuardsOfKnownShapesOnly) {
    struct Case {
        const char* pattern;
        bool rewritten;
    };
    const Case cases[] = {
        {"(?!\\b(?:if|else|for|while)\\b)\\w+", true},
        {"(?!(?:if|else|for|while)\\b)\\w+", true},
        {"(?!if|else|for|while)\\w+", true},
        {"\\w+(?<!(?:\\W|^)(?:if|else|for|while))", true},
        {"\\w+(?<!if|else|for|while)", true},
        // Groups of eight words or more get a guard at their start.
        {"\\b(if|else|for|while|do|case|goto|return)\\b", true},
        {"(?:if|else|for|while|do|case|goto|return)+", true},
        {"(if|else|for|while|do|case|goto)", false},
        {"(if|else|for|while|do|case|goto|return|)", false},
        // Without a group an edge belongs to one word only.
        {"(?!\\bif|else|for|while)\\w+", false},
        {"\\w+(?<!(?:\\W|^)if|else|for|while)", false},
        // Short lists, words that are not plain, classes, escapes.
        {"(?!\\b(?:if|else)\\b)\\w+", false},
        {"(?!\\b(?:i.f|else|for|while)\\b)\\w+", false},
        {"[(?!if|else|for|while)]", false},
        {"\\(?!if|else|for|while\\)", false},
        // Oniguruma takes no callouts inside lookbehinds.
        {"(?<=(?:if|else|for|while|do|case|goto|return))\\(", false},
        {"(?<=x(?!\\b(?:if|else|for|while)\\b))y", false},
        // Options anywhere could change what the words match.
        {"(?i)(?!\\b(?:if|else|for|while)\\b)\\w+", false},
        {"(?!\\b(?:if|else|for|while)\\b)(?x)\\w+", false},
    };
    // The pattern is streamed into the failure message because the rows share one assertion and
    // could not be told apart otherwise.
    for (const auto& c : cases) {
        EXPECT_EQ(rewritten(c.pattern), c.rewritten) << c.pattern;
    }
}

// Neighbouring alternatives that consume nothing are wrapped together in one atomic group. Once
// one of them has matched, another could only succeed at the same position with the same groups,
// so backtracking into it is wasted. That reasoning fails for a lookaround with a capture inside,
// such as (?=(a)), because which alternative matched then shows in the groups.
TEST(PatternRewrite, GroupsRunsOfEmptyAlternatives) {
    // In the first row \n?$ may consume a newline, so it splits the run: the three alternatives
    // before it form one atomic group, \A and \Z after it form another, and it stays outside both.
    const std::pair<const char*, const char*> cases[] = {
        {"(?:x|\\s++|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)y",
         "(?:x|\\s++|(?>(?<=\\W)|(?=\\W)|^)|\\n?$|(?>\\A|\\Z))y"},
        {"a|^|$", "a|(?>^|$)"},
        {"(a|\\b|)", "(a|(?>\\b|))"},
        {"(?:(?=x)(?!y)|\\G)z", "(?:(?>(?=x)(?!y)|\\G))z"},
        // Lookarounds with groups of their own, quantified ones, classes.
        {"(?=(a))|^", "(?=(a))|^"},
        {"(?=a)*|^", "(?=a)*|^"},
        {"[|^|$]", "[|^|$]"},
        // Inside lookbehinds Oniguruma allows no atomic groups.
        {"(?<=(?:^|\\b)x)", "(?<=(?:^|\\b)x)"},
        // Options, verbs and broken patterns are left alone.
        {"(?i)a|^|$", "(?i)a|^|$"},
        {"(*FAIL)|^|$", "(*FAIL)|^|$"},
        {"(^|$", "(^|$"},
    };
    // Compares the exact text, so even a harmless difference in grouping or order fails here.
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(group_empty_alternatives(source), expected) << source;
    }
}

// Every search of `fast` from every position of every line finds what
// `plain` finds, groups included.
void expect_same_searches(const Pattern& fast, const Pattern& plain,
                          std::span<const std::string_view> lines) {
    // Both regions are reused by the searches below. They are compared only after both searches
    // have reported the same start, so what an earlier search left in them is not taken for a
    // result.
    MatchRegion a;
    MatchRegion b;
    for (bool allow_a : {true, false}) {
        for (bool allow_g : {true, false}) {
            // The plain pattern's flags decide for both sides. A pattern using neither anchor is
            // compared once, with both allowed; one that uses only \A is compared in two forms,
            // and one that uses both in four.
            if ((!allow_a && !plain.uses_a()) || (!allow_g && !plain.uses_g())) {
                continue; // the same compiled form again
            }
            // The two sides have to be compiled with the same anchor flags, or a difference could
            // come from the anchors and not from the rewriting.
            re_pattern_buffer* fast_re = fast.compiled(allow_a, allow_g);
            re_pattern_buffer* plain_re = plain.compiled(allow_a, allow_g);
            for (std::string_view line : lines) {
                // The bound is inclusive, so an empty line is still searched once and the position
                // after the last byte is tried, where $ and \z can match. Positions count bytes,
                // so searches also begin in the middle of a multibyte character.
                for (std::size_t from = 0; from <= line.size(); ++from) {
                    const int start = search(fast_re, line, from, a);
                    // A fatal assertion returns from this helper only. The calling loop goes on to
                    // its next pattern, so one run can report several patterns that differ.
                    ASSERT_EQ(start, search(plain_re, line, from, b))
                        << plain.source() << "\n  on: " << line << "  from " << from;
                    // Both searches failed here, as the starts are equal, so there are no groups
                    // to compare.
                    if (start < 0) {
                        continue;
                    }
                    // A rewrite that added or dropped a capture would shift the numbers of the
                    // groups after it. Checking the count first also keeps the loop within both
                    // regions. Group 0 is the whole match, so its end is compared here as well.
                    ASSERT_EQ(a.count(), b.count());
                    for (int g = 0; g < a.count(); ++g) {
                        ASSERT_EQ(a.begin(g), b.begin(g)) << plain.source() << " group " << g;
                        ASSERT_EQ(a.end(g), b.end(g)) << plain.source() << " group " << g;
                    }
                }
            }
        }
    }
}

// The patterns mix empty alternatives with captures and a lazy repeat, where a wrongly placed
// atomic group would change the match length or the groups.
TEST(PatternRewrite, MatchesLikeThePatternAsWritten) {
    const std::string_view lines[] = {"a b", "ab\n", "x\n", "", "(a) [b]"};
    const char* const patterns[] = {
        "(?:(\\s)|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)(\\w)?(?:(?<=\\W)|(?=\\W)|$)b",
        "(a|^|$|\\b)+?(b|\\B|\\z)",
    };
    for (const char* source : patterns) {
        // Without this check a rewriter that did nothing would pass, since the comparison would be
        // between two equal patterns.
        ASSERT_NE(rewrite_pattern(source), source);
        // The second argument of false asks for the pattern without rewriting. Both temporaries
        // live until the call returns, which keeps the compiled forms taken from them valid
        // throughout.
        expect_same_searches(Pattern(source), Pattern(source, false), lines);
    }
}

TEST(KeywordLookaround, MatchesLikeTheGuard) {
    // Word characters beyond ASCII ("é") and other characters ("«") around
    // the words, the start and end of the text, a word inside a longer one.
    const std::string_view lines[] = {
        "if x",
        "xif",
        "éif(",
        "«if»",
        "else_",
        "while\n",
        "for",
        "",
        "afor",
        "(for) éfor foré",
        "a.else b-while ifé",
        "\n\nif",
        "do return",
        "switch(x) case 1: returned",
        "else if",
    };
    // The first six patterns carry lookahead or lookbehind guards; the last three have groups of
    // eight words or more. In the last one "return" stands before "returned", so on the text
    // "returned" the first alternative wins and the match is only "return". A callout that took
    // the longest word would differ.
    const char* const patterns[] = {
        "(?!\\b(?:if|else|for|while)\\b)\\w+",
        "(?!(?:if|else|for|while)\\b)\\w+",
        "(?!if|else|for|while)\\w",
        "\\w+(?<!(?:\\W|^)(?:if|else|for|while))\\b",
        "(\\w)(?<!if|else|for|while)",
        "\\b(?!\\b(?:if|else|for|while)\\b)(\\w+)(?<!(?:\\W|^)(?:if|else|for|while))(?=\\W|$)",
        "\\b(if|else|for|while|do|case|switch|return)\\b",
        "(?:(if|else|for|while|do|case|switch|return)\\s*)+(\\w)?",
        "(if|else|for|while|do|case|switch|return|returned)|(\\w+)",
    };
    for (const char* source : patterns) {
        // Makes sure each pattern really goes through the rewriter; otherwise the comparison below
        // would show nothing about callouts.
        ASSERT_TRUE(rewritten(source)) << source;
        expect_same_searches(Pattern(source), Pattern(source, false), lines);
    }
}

// The answer is one-sided. False promises that no match starts at that byte, while true only means
// it cannot be ruled out. So "(?i)x" on "y" expects true although nothing matches there.
TEST(StartFilter, ReadsWhereMatchesCanStart) {
    struct Case {
        const char* pattern;
        const char* text;
        std::size_t pos;
        bool may_start;
    };
    // The filter looks at the byte at pos and the one before it. In "a; y" position 2 follows the
    // semicolon and passes, while position 3 follows a space and does not. For "\s*+(?<!\w)int" on
    // "a int" position 1 passes as a leading space and position 2 as the "i", but "(" can be
    // neither. A back reference matters only when it comes first: "(a)\1" still has to start with
    // "a".
    const Case cases[] = {
        // Anchors and word edges against the byte before.
        {"^foo", "foo", 0, true},
        {"^foo", "xfoo", 1, false},
        {"^foo", "x\nfoo", 2, true},
        {"\\bfoo", "afoo", 1, false},
        {"\\bfoo", "a foo", 2, true},
        {"(?<!\\w)x", "ax", 1, false},
        {"(?<!\\w)x", "(x", 1, true},
        {"(?<!\\w)x", "x", 0, true},
        {"(?<=[;}])\\s*y", "a; y", 2, true},
        {"(?<=[;}])\\s*y", "a; y", 3, false},
        {"(?<=>|\\*/)z", "*/z", 2, true},
        {"(?<=>|\\*/)z", "+z", 1, false},
        // Optional leading parts: spaces, then what follows them.
        {"\\s*+(?<!\\w)int", "aint", 1, false},
        {"\\s*+(?<!\\w)int", "a int", 1, true},
        {"\\s*+(?<!\\w)int", "a int", 2, true},
        {"\\s*+(?<!\\w)int", "a (", 2, false},
        // Lookaheads, classes, a never-matching group, the line end.
        {"(?=[;=])|x", ";", 0, true},
        {"(?=[;=])|x", "y", 0, false},
        {"(?!\\w)\\S", "a", 0, false},
        {"(?!\\w)\\S", "+", 0, true},
        {"[^a-c]", "b", 0, false},
        {"[^a-c]", "d", 0, true},
        {"(?!)|x", "y", 0, false},
        {"\\n?$", "ab\n", 0, false},
        {"\\n?$", "ab\n", 2, true},
        {"\\n?$", "ab", 2, true},
        // Bytes beyond ASCII may be anything.
        {"(?<!\\w)x", "\u00e9x", 2, true},
        {"[^a]", "\u00e9", 0, true},
        {"(?<![$_[:alnum:]])x", "\u00e9x", 2, true},
        {"(?<![$_[:alnum:]])x", "+x", 1, true},
        {"(?!.)", "\n", 0, true},
        // What the reader does not follow lets every position through.
        {"(?i)x", "y", 0, true},
        {"\\Kx", "y", 0, true},
        {"(a)\\1", "y", 0, false},
        {"\\1|x", "y", 0, true},
        {"^(<(?:[^<>]|\\g<1>)*>)", "x<a>", 1, false},
        {"(?~abc)", "y", 0, true},
        {"x|", "y", 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartFilter::of(c.pattern).may_start(c.text, c.pos), c.may_start)
            << c.pattern << " in \"" << c.text << "\" at " << c.pos;
    }
    // A filter that gave up must say so, because the stock pattern test below uses passes_all to
    // leave such filters out of its count.
    EXPECT_TRUE(StartFilter::of("(?i)x").passes_all());
    EXPECT_FALSE(StartFilter::of("^x").passes_all());
}

// Lines of many languages, with characters beyond ASCII.
const char* const kSpeedupSampleLines[] = {
    "#include <vector>\n",
    "template <typename T> class Buffer : public Base<T>, private Other {\n",
    "    explicit Buffer(std::size_t n) : data_(n, T{}), count_(0) {} // sized\n",
    "    std::vector<T> data_; double ratio_ = 0.5e-3; const char* name_ = \"b\\n\";\n",
    "    if (x->size() > 0) { return; } else while (f(g(1), h<int>(2))) do_it();\n",
    "static inline void \u00e9moji(unsigned long long x) noexcept override final;\n",
    "fn main() -> Result<(), Box<dyn Error>> { let x: u8 = 0x1f; println!(\"{x}\"); }\n",
    "const f = async (a, b = {}) => { await g(`t ${a}`); return /re+/g.test(b); };\n",
    "def f(self, *args, **kw): return [x for x in args if x] # note\n",
    "SELECT a, COUNT(*) FROM t WHERE b = 'x' GROUP BY a;\n",
    "<div class=\"x\" id='y'><a href=\"#z\">link</a></div>\n",
    ".a > .b:hover { color: #fff; margin: 0 1px !important; }\n",
    "key: [1, 2, {a: \"b\"}]  # comment \u00fc\n",
    "if [ -f \"$HOME/.x\" ]; then echo \"${A:-b}\" | grep -q c; fi\n",
    "\\begin{document} $x^2$ \\end{document} % c\n",
    "\n",
    "",
};

// Checks the direction that would lose matches. A filter that lets too much through does not fail
// here, except through the count at the end.
TEST(StartFilter, NeverRulesOutAMatchOfAStockPattern) {
    // Every position a match starts at, found one search after another,
    // must pass the filter of the compiled form that found it.
    const GrammarSet& set = stock_grammars();
    MatchRegion region;
    // Counts compiled forms with a filter that can reject something, so one pattern can add up to
    // four.
    std::size_t selective = 0;
    for (std::size_t i = 0; i < set.rule_count(); ++i) {
        const detail::Rule& rule = set.rule(static_cast<std::uint32_t>(i));
        // Either pattern of a rule may be absent, hence the null check before use.
        for (const Pattern* pattern : {rule.first.get(), rule.second.get()}) {
            if (pattern == nullptr) {
                continue;
            }
            for (const bool allow_a : {true, false}) {
                for (const bool allow_g : {true, false}) {
                    if ((!allow_a && !pattern->uses_a()) || (!allow_g && !pattern->uses_g())) {
                        continue; // the same compiled form again
                    }
                    re_pattern_buffer* re = pattern->compiled(allow_a, allow_g);
                    // The filter is looked up by compiled form, not by pattern, so the one tested
                    // belongs to the very form that does the searching.
                    const StartFilter& starts = pattern->starts(re);
                    // A filter that passes everything cannot rule out a match, so searching with
                    // it would only cost time.
                    if (starts.passes_all()) {
                        continue;
                    }
                    ++selective;
                    for (std::string_view line : kSpeedupSampleLines) {
                        // The loop has no step of its own; the body moves on from each match found
                        // and leaves the line when a search finds nothing.
                        for (std::size_t from = 0; from <= line.size();) {
                            const int start = search(re, line, from, region);
                            if (start < 0) {
                                break;
                            }
                            const auto at = static_cast<std::size_t>(start);
                            // The line goes into the message along with the position, since a
                            // rejected start depends on the bytes around it.
                            ASSERT_TRUE(starts.may_start(line, at))
                                << pattern->source() << "\n  on: " << line << "  at " << at;
                            // Steps from the start of the match, not its end, so empty matches
                            // still make progress and overlapping starts are found too. If the
                            // match starts at a two-byte "é" at 2, from becomes 3, which is a
                            // continuation byte (binary 10xxxxxx), and moves on to 4. The length
                            // is tested first, so no byte past the line is read.
                            from = at + 1; // on to the next character
                            while (from < line.size() &&
                                   (static_cast<unsigned char>(line[from]) & 0xc0) == 0x80) {
                                ++from;
                            }
                        }
                    }
                }
            }
        }
    }
    // Guards against an empty success: if the reader gave up on nearly every pattern, the loops
    // above would have almost nothing to check.
    EXPECT_GT(selective, 1000u);
}

// Binary mode keeps the bytes as stored. getline drops the newline, so it is put back, and a last
// line that had none gains one. A file that cannot be opened gives an empty vector, not an error.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line + "\n");
    }
    return lines;
}

// Lines of C and C++, where the grammars' keyword guards are densest.
const char* const kCodeLines[] = {
    "#include <vector>\n",
    "template <typename T> class Buffer : public Base<T>, private Other {\n",
    "    explicit Buffer(std::size_t n) : data_(n, T{}), count_(0) {} // sized\n",
    "    /* c */ int size() const { return static_cast<int>(data_.size()); }\n",
    "    std::vector<T> data_; double ratio_ = 0.5e-3; const char* name_ = \"b\\n\";\n",
    "    if (x->size() > 0) { return; } else while (f(g(1), h<int>(2))) do_it();\n",
    "static inline void émoji(unsigned long long x) noexcept override final;\n",
    "} // namespace demo\n",
    "\n",
};

// Covers the patterns really shipped in the grammars, where the tests above use patterns written
// for the purpose.
TEST(Speedups, RewrittenStockPatternsMatchAlike) {
    const GrammarSet& set = stock_grammars();
    std::vector<std::string_view> lines(std::begin(kCodeLines), std::end(kCodeLines));
    std::size_t compared = 0;
    for (std::size_t i = 0; i < set.rule_count(); ++i) {
        const detail::Rule& rule = set.rule(static_cast<std::uint32_t>(i));
        for (const Pattern* pattern : {rule.first.get(), rule.second.get()}) {
            // A pattern the rewriter leaves alone would be compared with itself. This relies on
            // source() giving the pattern as written, not its rewritten form.
            if (pattern == nullptr || rewrite_pattern(pattern->source()) == pattern->source()) {
                continue;
            }
            ++compared;
            // The plain side is compiled afresh from the same source for each pattern, as the
            // stock set only holds patterns built with rewriting.
            expect_same_searches(*pattern, Pattern(pattern->source(), false), lines);
        }
    }
    // Fails if the rewriter stops recognising the stock patterns, which would otherwise leave the
    // loop with nothing to compare.
    EXPECT_GT(compared, 10u);
}

// The grammar is the name passed to find_by_name, so it has to be spelled exactly as in the
// bundle.
struct Sample {
    const char* grammar;
    std::filesystem::path file;
};

// Real code for every stock grammar: our own sources and the bench samples.
std::vector<Sample> stock_samples() {
    // The build has to define this macro. Starting from an absolute root keeps the tests
    // independent of the working directory.
    const std::filesystem::path root = QUILLET_SOURCE_DIR;
    // C++ has no entry in the extension table below, so these two sources are its only samples.
    std::vector<Sample> samples = {
        {"C++", root / "core/src/highlight/parse_state.cpp"},
        {"C++", root / "core/src/highlight/keyword_lookaround.cpp"},
        {"JavaScript", root / "core/src/highlight/make_grammar_bundle.mjs"},
        {"Markdown", root / "README.md"},
    };
    // The extensions include the dot, as path::extension() returns them. A file named just
    // ".dockerfile" has an empty extension by that rule, so a sample needs a stem before it.
    const std::pair<const char*, const char*> by_extension[] = {
        {".c", "C"},        {".cs", "C#"},       {".r", "R"},
        {".rs", "Rust"},    {".go", "Go"},       {".ts", "TypeScript"},
        {".py", "Python"},  {".rb", "Ruby"},     {".java", "Java"},
        {".kt", "Kotlin"},  {".swift", "Swift"}, {".scala", "Scala"},
        {".hs", "Haskell"}, {".clj", "Clojure"}, {".lua", "Lua"},
        {".pl", "Perl"},    {".php", "PHP"},     {".sql", "SQL"},
        {".html", "HTML"},  {".css", "CSS"},     {".scss", "SCSS"},
        {".json", "JSON"},  {".yaml", "YAML"},   {".toml", "TOML"},
        {".ini", "INI"},    {".md", "Markdown"}, {".tex", "TeX"},
        {".diff", "Diff"},  {".mk", "Makefile"}, {".dockerfile", "Dockerfile"},
    };
    // A missing samples folder throws here. A file whose extension is not in the table is passed
    // over silently, so a new language needs a row above as well as a sample.
    for (const auto& entry : std::filesystem::directory_iterator(root / "core/bench/samples")) {
        for (const auto& [extension, grammar] : by_extension) {
            if (entry.path().extension() == extension) {
                samples.push_back({grammar, entry.path()});
            }
        }
    }
    return samples;
}

// Parses each file with both sets and compares every line's operations.
TEST(Speedups, GrammarsParseAlike) {
    // The second argument of false builds the set without the speedups. The set stays alive for
    // the whole test because the plain grammar pointers below point into it.
    const auto plain_set = GrammarSet::from_bundle(stock_bundle(), false);
    ASSERT_TRUE(plain_set.has_value());
    for (const Sample& sample : stock_samples()) {
        const Grammar* fast = stock_grammars().find_by_name(sample.grammar);
        const Grammar* plain = (*plain_set)->find_by_name(sample.grammar);
        ASSERT_TRUE(fast != nullptr && plain != nullptr) << sample.grammar;
        const std::vector<std::string> lines = read_lines(sample.file);
        // read_lines reports a missing file as no lines, so without this check a wrong path would
        // pass unnoticed.
        ASSERT_FALSE(lines.empty()) << sample.file;
        // Each state is carried through the whole file, so a difference in one line's end state
        // can also surface in the operations of later lines.
        ParseState a(*fast);
        ParseState b(*plain);
        std::vector<ScopeOp> ops_a;
        std::vector<ScopeOp> ops_b;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            ASSERT_EQ(a.parse_line(lines[n], ops_a), b.parse_line(lines[n], ops_b));
            // Equal sizes are needed before the loop below may index both vectors with the same k.
            ASSERT_EQ(ops_a.size(), ops_b.size()) << sample.file << ":" << n + 1;
            for (std::size_t k = 0; k < ops_a.size(); ++k) {
                ASSERT_TRUE(ops_a[k].pos == ops_b[k].pos && ops_a[k].kind == ops_b[k].kind &&
                            ops_a[k].scope == ops_b[k].scope)
                    << sample.file << ":" << n + 1 << " operation " << k;
            }
        }
    }
}

// Lines parsed for their state only end in the same state as fully parsed
// ones, and the lines after them parse alike; checked line by line with
// lines picked at random to skip, in real code and in generated C++ that
// reuses a few lines in many orders (strings and comments left open included).
TEST(Speedups, StateOnlyLinesEndAlike) {
    std::vector<std::pair<const Grammar*, std::vector<std::string>>> texts;
    // The grammar pointer may be null at this point; it is checked before use in the loop over the
    // texts.
    for (const Sample& sample : stock_samples()) {
        texts.emplace_back(stock_grammars().find_by_name(sample.grammar), read_lines(sample.file));
    }
    // The seed is fixed, and the standard defines the output of mt19937 exactly, so a failure
    // comes back with the same lines on the next run. The numbers are reduced with % because the
    // library's distributions may differ between implementations.
    std::mt19937 random(56);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> lines;
        for (int n = 0; n < 400; ++n) {
            // With the nine entries of kCodeLines the pick runs from 0 to 11: 0 to 8 take a code
            // line, 9 opens a comment, 10 opens a raw string and 11 can close either. The array is
            // indexed only in the last branch, where the pick is below nine.
            const std::size_t pick = random() % (std::size(kCodeLines) + 3);
            lines.emplace_back(pick == std::size(kCodeLines)       ? "/* open comment\n"
                               : pick == std::size(kCodeLines) + 1 ? "const char* s = R\"x(raw\n"
                               : pick == std::size(kCodeLines) + 2 ? ")x\"; */ int z = 0;\n"
                                                                   : kCodeLines[pick]);
        }
        texts.emplace_back(stock_grammars().find_by_name("C++"), std::move(lines));
    }
    for (const auto& [grammar, lines] : texts) {
        ASSERT_NE(grammar, nullptr);
        // Skips about half the lines, then about a fifth, so that both long and short runs of
        // state-only lines occur.
        for (const unsigned skip_in : {2u, 5u}) {
            ParseState full(*grammar);
            ParseState mixed(*grammar);
            std::vector<ScopeOp> full_ops;
            std::vector<ScopeOp> mixed_ops;
            for (std::size_t n = 0; n < lines.size(); ++n) {
                // The full state parses every line and serves as the reference for the mixed one.
                const bool parsed = full.parse_line(lines[n], full_ops);
                if (random() % skip_in == 0) {
                    // advance yields no operations, so only its return value can be compared here;
                    // the state check below covers the rest.
                    ASSERT_EQ(mixed.advance(lines[n]), parsed);
                } else {
                    ASSERT_EQ(mixed.parse_line(lines[n], mixed_ops), parsed);
                    // Comparing operations after skipped lines shows that the state left by
                    // advance is good enough to parse from, not merely equal by its own operator.
                    ASSERT_EQ(mixed_ops, full_ops) << grammar->name() << " line " << n + 1;
                }
                // Checked after each line, so a failure names the line where the states first part
                // and not a later one that suffers from it.
                ASSERT_TRUE(mixed == full) << grammar->name() << " line " << n + 1;
            }
        }
    }
}

} // namespace
} // namespace quillet::highlight
