// The literal filter: what it reads from patterns, and that it never rules
// out a line a stock grammar pattern matches.
#include "highlight/grammar_set.h"
#include "highlight/literal_filter.h"
#include "highlight/regex.h"

#include <gtest/gtest.h>

namespace quillet::highlight {
namespace {

using Sets = std::vector<std::vector<std::string>>;

TEST(LiteralFilter, ReadsWhatEveryMatchContains) {
    struct Case {
        const char* pattern;
        Sets required;
    };
    const Case cases[] = {
        {"\\b(?:throw|catch|try)\\b", {{"catch", "throw", "try"}}},
        // Consumed text and lookaheads count; lookbehinds and negative lookaheads do not.
        {"(?<=return)\\s+(\\w+)(?=\\()", {{"("}}},
        {"(?<!foo)bar(?!baz)", {{"bar"}}},
        // Optional parts hold nothing; repeated ones still hold their text.
        {"x?y*", {}},
        {"(?:ab)+c", {{"c"}, {"ab"}}},
        {"colou?r", {{"color", "colour"}}},
        {"a{2,3}b", {{"b"}, {"a"}}},
        {"a{,3}", {}},
        // Alternatives combine their best sets; one alternative without any
        // leaves nothing.
        {"(foo\\d+|bar)", {{"bar", "foo"}}},
        {"foo|\\w+", {}},
        // A string that holds another of its set adds nothing to it.
        {"(?:int|print|uint8_t|\\w+_t)\\b", {{"_t", "int"}}},
        // Small classes of plain characters are exact; others are not.
        {"[;}]\\s*", {{";", "}"}}},
        {"[^;}]x", {{"x"}}},
        {"[a-z]+", {}},
        // A '-' before a nested class is no range: the class runs to its last ']'.
        {"[a-[b]]", {}},
        // Escapes.
        {"\\(\\s*\\)", {{"("}, {")"}}},
        {"\\t\\.", {{"\t."}}},
        {"\\x41\\p{Alpha}\\h", {}},
        {"(\\w+)\\1", {}},
        // Case-insensitive parts make the whole filter ignore case.
        {"(?i)SELECT", {{"select"}}},
        {"(?i:X)Y", {{"xy"}}},
        {"(?i)café", {}}, // letters beyond ASCII fold in other ways
        {"(?i)caf\\u00e9|café", {{"caf"}}},
        // Whatever the reader is unsure of lets everything through.
        {"(?x) a b", {}},
        {"\\q", {}},
        {"(?(1)a|b)", {}},
        {"(unclosed", {}},
        {"[unclosed", {}},
        // Harmless options and comments are skipped.
        {"(?m:a.b)(?#note)c", {{"c"}, {"a"}, {"b"}}},
    };
    for (const auto& c : cases) {
        Sets got = LiteralFilter::of(c.pattern).required();
        Sets want = c.required;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.pattern;
    }
}

TEST(LiteralFilter, LineBytesRuleOutWhatTheLineLacks) {
    LineBytes bytes;
    bytes.read("int main() { return 0; }\n");
    for (std::string_view text : {"return", "i", "}\n", "main()", ""}) {
        EXPECT_TRUE(bytes.may_contain(text)) << text;
    }
    for (std::string_view text : {"z", "while", "\t"}) {
        EXPECT_FALSE(bytes.may_contain(text)) << text;
    }
}

TEST(LiteralFilter, RulesOutTextWithoutTheLiterals) {
    const auto filter = LiteralFilter::of("(?:\\s+|^)(?:new|delete)\\s*\\(");
    EXPECT_TRUE(filter.may_match("p = new (x);\n"));
    EXPECT_FALSE(filter.may_match("p = new x;\n"));
    EXPECT_FALSE(filter.may_match("p = old(x);\n"));
    EXPECT_TRUE(LiteralFilter::of("\\w+").may_match(""));

    const auto keyword = LiteralFilter::of("(?i)\\bselect\\b");
    EXPECT_TRUE(keyword.ignores_case());
    EXPECT_TRUE(keyword.may_match("Select a from t\n"));
    EXPECT_FALSE(keyword.may_match("update t\n"));
    // Beyond ASCII, case folding may match other forms ("\u017f" is a long s).
    EXPECT_TRUE(keyword.may_match("\u017felect a\n"));
}

// Lines of several languages, each in a few forms.
const char* const kSampleLines[] = {
    "#include <vector>\n",
    "template <typename T> class Buffer : public Base<T> {\n",
    "    explicit Buffer(std::size_t n) : data_(n, T{}) {} // sized\n",
    "    /* c */ int size() const { return static_cast<int>(data_.size()); }\n",
    "    std::vector<T> data_; double ratio_ = 0.5e-3; const char* name_ = \"b\\n\";\n",
    "} // namespace demo\n",
    "fn main() -> Result<(), Box<dyn Error>> { let x: u8 = 0x1f; println!(\"{x}\"); }\n",
    "impl<'a> Iterator for Words<'a> { type Item = &'a str; }\n",
    "const f = async (a, b = {}) => { await g(`t ${a}`); return /re+/g.test(b); };\n",
    "export default class A extends B { static #p = 1; get x() { return this.#p; } }\n",
    "def f(self, *args, **kw): return [x for x in args if x] # note\n",
    "SELECT a, COUNT(*) FROM t WHERE b = 'x' GROUP BY a;\n",
    "select Distinct a From t Where b Is Not Null Order By a Desc;\n",
    "<DIV CLASS=\"x\"><Script>Var x = 1;</Script></DIV>\n",
    "<div class=\"x\" id='y'><a href=\"#z\">link</a></div>\n",
    ".a > .b:hover { color: #fff; margin: 0 1px !important; }\n",
    "key: [1, 2, {a: \"b\"}]  # comment\n",
    "if [ -f \"$HOME/.x\" ]; then echo \"${A:-b}\" | grep -q c; fi\n",
    "\\begin{document} $x^2$ \\end{document} % c\n",
    "@@ -1,3 +1,4 @@\n",
    "FROM debian:12 AS build\n",
    "all: main.o\n",
    "\n",
};

TEST(LiteralFilter, NeverRulesOutAMatchOfAStockPattern) {
    const GrammarSet& set = stock_grammars();
    MatchRegion region;
    std::size_t ruled_out = 0;
    for (std::size_t i = 0; i < set.rule_count(); ++i) {
        const detail::Rule& rule = set.rule(static_cast<std::uint32_t>(i));
        for (const Pattern* pattern : {rule.first.get(), rule.second.get()}) {
            if (pattern == nullptr || pattern->has_back_references()) {
                continue;
            }
            for (std::string_view line : kSampleLines) {
                LineBytes bytes;
                bytes.read(line);
                for (std::size_t from : {std::size_t{0}, line.size() / 2}) {
                    // Told the line's bytes, the filter rules out no more.
                    const bool may = pattern->may_match(line.substr(from));
                    EXPECT_EQ(pattern->may_match(line.substr(from), &bytes), may)
                        << pattern->source() << "\n  on: " << line;
                    if (may) {
                        continue;
                    }
                    ++ruled_out;
                    EXPECT_LT(search(pattern->compiled(true, true), line, from, region), 0)
                        << pattern->source() << "\n  on: " << line;
                }
            }
        }
    }
    EXPECT_GT(ruled_out, 0u);
}

} // namespace
} // namespace quillet::highlight
