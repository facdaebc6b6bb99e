// The grammar engine on small grammars of our own (tests/fixtures/highlight).
#include "highlight/grammar_set.h"
#include "highlight/parse_state.h"
#include "highlight/regex.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace quillet::highlight {
namespace {

const GrammarSet& toys() {
    static const std::string bytes = [] {
        std::ifstream in(QUILLET_TEST_GRAMMARS, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }();
    static const auto set = GrammarSet::from_bundle(bytes);
    EXPECT_TRUE(set.has_value()) << set.error();
    return **set;
}

const Grammar& toy() {
    return *toys().find_by_name("Toy");
}

// Renders each line as "text=innermost scope" segments (blank ones left
// out), with one scope stack carried across the lines.
std::vector<std::string> render(const Grammar& grammar, const std::vector<std::string>& lines) {
    ParseState state(grammar);
    ScopeStack stack;
    std::vector<ScopeOp> ops;
    std::vector<std::string> out;
    for (const auto& line : lines) {
        EXPECT_TRUE(state.parse_line(line, ops));
        std::string rendered;
        std::size_t prev = 0;
        auto segment = [&](std::size_t to) {
            EXPECT_GE(to, prev) << "operations out of order in: " << line;
            std::string text = line.substr(prev, to - prev);
            prev = to;
            const std::size_t first = text.find_first_not_of(" \n");
            if (first == std::string::npos) {
                return;
            }
            text = text.substr(first, text.find_last_not_of(" \n") + 1 - first);
            if (!rendered.empty()) {
                rendered += " | ";
            }
            rendered += text + "=" + (stack.empty() ? "" : std::string(stack.scopes().back()));
        };
        for (const auto& op : ops) {
            segment(op.pos);
            stack.apply(op);
        }
        segment(line.size());
        out.push_back(rendered);
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(GrammarEngine, LooksUpByNameAndToken) {
    EXPECT_EQ(toys().find_by_name("Toy"), &toy());
    EXPECT_EQ(toys().find_by_name("toy"), nullptr); // names are exact
    EXPECT_EQ(toys().find_by_token("TY"), &toy());  // fileTypes, without the dot
    EXPECT_EQ(toys().find_by_token("Toy"), &toy()); // file name of the grammar
    EXPECT_EQ(toys().find_by_token("sub")->scope_name(), "source.sub");
    EXPECT_EQ(toys().find_by_token("rs"), nullptr);
}

TEST(GrammarEngine, RejectsMalformedBundles) {
    EXPECT_FALSE(GrammarSet::from_bundle("").has_value());
    EXPECT_FALSE(GrammarSet::from_bundle("QGB2xxxxxxxxxxxxxxxx").has_value());
    std::string truncated;
    {
        std::ifstream in(QUILLET_TEST_GRAMMARS, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        truncated = buffer.str().substr(0, 200);
    }
    EXPECT_FALSE(GrammarSet::from_bundle(truncated).has_value());
}

TEST(GrammarEngine, ReadsBundlesAtAnyAddress) {
    // The built-in bundle is read in place; bytes at an odd address are
    // copied first, and both give the same grammars.
    std::string bytes;
    {
        std::ifstream in(QUILLET_TEST_GRAMMARS, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        bytes = " " + buffer.str();
    }
    const auto set = GrammarSet::from_bundle(std::string_view(bytes).substr(1));
    ASSERT_TRUE(set.has_value()) << set.error();
    const Grammar* moved = (*set)->find_by_name("Toy");
    ASSERT_NE(moved, nullptr);
    const Lines code = {"let x = 42\n", "fn main\n"};
    EXPECT_EQ(render(*moved, code), render(toy(), code));
}

TEST(GrammarEngine, MatchRulesAndCaptures) {
    EXPECT_EQ(render(toy(), {"let x = 42\n"}),
              Lines{"let=keyword.control.toy | x ==source.toy | 42=constant.numeric.toy"});
    EXPECT_EQ(render(toy(), {"fn main\n"}),
              Lines{"fn=storage.type.toy | main=entity.name.function.toy"});
    // Capture 0 names the whole match; capture 1 is parsed again with its own patterns.
    EXPECT_EQ(render(toy(), {"[1 a 2]\n"}),
              Lines{"[=meta.list.toy | 1=constant.numeric.toy | a=meta.items.toy | "
                    "2=constant.numeric.toy | ]=meta.list.toy"});
    // "$1" in a name stands for the captured text.
    EXPECT_EQ(render(toy(), {"<em>\n"}), Lines{"<em>=entity.other.em.toy"});
    EXPECT_EQ(render(toy(), {"!ABC\n"}), Lines{"!ABC=support.abc.toy"});
}

TEST(GrammarEngine, BeginEndAcrossLines) {
    EXPECT_EQ(render(toy(), {"a /* one\n", "two */ 7\n"}),
              (Lines{"a=source.toy | /* one=comment.block.toy",
                     "two */=comment.block.toy | 7=constant.numeric.toy"}));
    EXPECT_EQ(
        render(toy(), {"\"a\\\"b\" 1\n"}),
        Lines{
            "\"a=string.quoted.toy | \\\"=constant.character.escape.toy | b\"=string.quoted.toy | "
            "1=constant.numeric.toy"});
}

TEST(GrammarEngine, EndPatternLast) {
    // With applyEndPatternLast the inner "%%" wins over the end "%" at the same place.
    EXPECT_EQ(render(toy(), {"%a%%b% 1\n"}),
              Lines{"%a=meta.pct.toy | %%=constant.character.escape.toy | b%=meta.pct.toy | "
                    "1=constant.numeric.toy"});
}

TEST(GrammarEngine, CapturesThatMatchThemselvesAgainStop) {
    EXPECT_EQ(render(toy(), {"~aa~ 1\n"}),
              Lines{"~=source.toy | aa=meta.again.toy | ~=source.toy | 1=constant.numeric.toy"});
}

TEST(GrammarEngine, BackReferencesInEnd) {
    EXPECT_EQ(render(toy(), {"x <<EOT\n", "EOF 1\n", "EOT\n", "2\n"}),
              (Lines{"x=source.toy | <<EOT=string.heredoc.toy", "EOF 1=meta.heredoc.body.toy",
                     "EOT=string.heredoc.toy", "2=constant.numeric.toy"}));
    // Each begin match makes its own end, also where an earlier one was made.
    EXPECT_EQ(
        render(toy(), {"<<EOT\n", "EOT\n", "<<EOF\n", "EOT\n", "EOF\n", "<<EOT\n", "EOF\n"}),
        (Lines{"<<EOT=string.heredoc.toy", "EOT=string.heredoc.toy", "<<EOF=string.heredoc.toy",
               "EOT=meta.heredoc.body.toy", "EOF=string.heredoc.toy", "<<EOT=string.heredoc.toy",
               "EOF=meta.heredoc.body.toy"}));
}

TEST(GrammarEngine, BeginWhile) {
    EXPECT_EQ(render(toy(), {"> let\n", "> 3\n", "let\n"}),
              (Lines{">=markup.quote.toy | let=keyword.control.toy",
                     ">=markup.quote.toy | 3=constant.numeric.toy", "let=keyword.control.toy"}));
}

TEST(GrammarEngine, WhileWithBackReferences) {
    // The while pattern is made from the begin match; inside, the rule's
    // patterns are all tried as they are.
    EXPECT_EQ(render(toy(), {"::note\n", ":: 12 note\n", ":\n"}),
              (Lines{"::note=markup.note.toy",
                     "::=markup.note.toy | 12=constant.numeric.toy | note=keyword.note.toy",
                     ":=source.toy"}));
}

TEST(GrammarEngine, GAnchorHoldsOnlyWhereTheLastMatchEnded) {
    EXPECT_EQ(render(toy(), {"@abc def\n"}),
              Lines{"@=meta.at.toy | abc=entity.name.tag.toy | def=source.toy"});
    EXPECT_EQ(render(toy(), {"@ abc\n"}), Lines{"@=meta.at.toy | abc=source.toy"});
}

TEST(GrammarEngine, AAnchorHoldsOnlyOnTheFirstLine) {
    EXPECT_EQ(
        render(toy(), {"#!run 1\n", "#!run 1\n"}),
        (Lines{"#!run 1=comment.line.shebang.toy", "#!run=source.toy | 1=constant.numeric.toy"}));
}

TEST(GrammarEngine, RepositoryAndSelfIncludes) {
    EXPECT_EQ(render(toy(), {"{ let { 5 } }\n"}),
              Lines{"{=meta.block.toy | let=keyword.control.toy | {=meta.block.toy | "
                    "5=constant.numeric.toy | "
                    "}=meta.block.toy | }=meta.block.toy"});
}

TEST(GrammarEngine, OtherGrammarsAndBase) {
    // source.sub is included by scope name, a missing grammar is skipped, and
    // "$base" inside sub means the grammar the parse started with.
    EXPECT_EQ(render(toy(), {"```sub\n", "sub let (let)\n", "```\n"}),
              (Lines{"```sub=meta.embedded.toy",
                     "sub=keyword.sub | let=meta.embedded.toy | (=meta.group.sub | "
                     "let=keyword.control.toy | )=meta.group.sub",
                     "```=meta.embedded.toy"}));
    // Parsed on its own, sub's "$base" is sub itself.
    EXPECT_EQ(render(*toys().find_by_name("Sub"), {"(sub let)\n"}),
              Lines{"(=meta.group.sub | sub=keyword.sub | let)=meta.group.sub"});
}

TEST(GrammarEngine, InjectionsApplyWhereTheirSelectorMatches) {
    EXPECT_EQ(render(toy(), {"TODO /* TODO */\n"}),
              Lines{"TODO=source.toy | /*=comment.block.toy | TODO=keyword.todo.toy | "
                    "*/=comment.block.toy"});
}

TEST(GrammarEngine, OperationsOfALineAreOnlyItsOwn) {
    ParseState state(toy());
    std::vector<ScopeOp> ops;
    ASSERT_TRUE(state.parse_line("/* a\n", ops));
    EXPECT_EQ(ops, (std::vector<ScopeOp>{{0, ScopeOpKind::push, "source.toy"},
                                         {0, ScopeOpKind::push, "comment.block.toy"}}));
    ASSERT_TRUE(state.parse_line("b */\n", ops));
    EXPECT_EQ(ops, (std::vector<ScopeOp>{{4, ScopeOpKind::pop, {}}}));
    EXPECT_FALSE(state.parse_line("\xff\n", ops));
}

TEST(GrammarEngine, PathologicalPatternGivesUpWithinTheRetryLimit) {
    const auto start = std::chrono::steady_clock::now();
    const std::string line = std::string(40, 'a') + "c b x\n";
    EXPECT_EQ(render(*toys().find_by_name("Slow"), {line}),
              Lines{std::string(40, 'a') + "c b=source.slow | x=keyword.x"});
    // Unbounded, (a+)+b over 40 a's would take hours.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(GrammarEngine, ThreadsShareOneSet) {
    // Patterns compile on first use; threads racing to compile them must all
    // see the same results as a single thread.
    const auto set = GrammarSet::from_bundle(stock_bundle());
    ASSERT_TRUE(set.has_value());
    const Grammar& cpp = *(*set)->find_by_name("C++");
    const Lines code = {"template <class T> struct A { int x = 0x1f; };\n",
                        "/* c */ auto f(A<int> a) -> int { return a.x; } // done\n"};
    const Lines expected = render(*stock_grammars().find_by_name("C++"), code);
    std::vector<Lines> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] { result = render(cpp, code); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

TEST(GrammarEngine, RememberedSearchesGiveThePlainResults) {
    // Parses remember what searches found on a line and reuse it while it
    // holds; these lines reopen the same rules within one line, where that
    // memory must not carry over: "\\G" patterns whose anchor moved, end
    // patterns made from each begin match, "\\A" after the first line,
    // captured text parsed again and other grammars inside.
    const std::string bytes = [] {
        std::ifstream in(QUILLET_TEST_GRAMMARS, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }();
    const auto plain = GrammarSet::from_bundle(bytes, false);
    ASSERT_TRUE(plain.has_value());
    const Lines text = {
        "#!run @ab 1 @cd @ ef @gh\n",
        "x @abc 2 @def @ghi q|1 | q/2 |/ q|3/| q/4/ 5\n",
        "&ab &cd & ef &gh @ij &kl\n",
        "#!run q|a q/b/ 1| @x @y\n",
        "[1 a [2] b 3] ~aaa~ [4] ~a~ <em> <b> !AB !CD\n",
        "```sub\n",
        "sub (let @ab @cd q|1|) (q/2/ sub) let\n",
        "```\n",
        "{ let { @ab } { @cd q|7| } } %a%%b% %c%\n",
        "::note 1 q|2| note\n",
        ":: 3 @ab @cd note q/4/\n",
        "/* TODO q|1| @ab */ TODO /* TODO */\n",
    };
    EXPECT_EQ(render(toy(), text), render(*(*plain)->find_by_name("Toy"), text));
}

// A prepared grammar has compiled what its top level searches for (its
// injections' patterns too): lines that open no region of their own (a
// string, a number's parts) compile nothing more.
TEST(GrammarEngine, APreparedGrammarHasCompiledItsTopLevel) {
    const Grammar& grammar = toy();
    EXPECT_FALSE(toys().prepared(grammar));
    toys().prepare(grammar);
    EXPECT_TRUE(toys().prepared(grammar));
    std::uint64_t compiled = patterns_compiled();
    render(grammar, {"#!run 1\n", "let x = 42 fn main 7\n", "TODO\n"});
    EXPECT_EQ(patterns_compiled(), compiled);

    const auto set = GrammarSet::from_bundle(stock_bundle());
    ASSERT_TRUE(set.has_value());
    const Grammar& cpp = *(*set)->find_by_name("C++");
    (*set)->prepare(cpp);
    compiled = patterns_compiled();
    render(cpp, {"using namespace std;\n", "int x; // c\n"});
    EXPECT_EQ(patterns_compiled(), compiled);
}

TEST(GrammarEngine, ResultsHoldOnceCostlyPatternsAreKnown) {
    // The first searches of each pattern are timed; patterns found costly
    // are afterwards tried position by position near a known match instead
    // of searched. Later parses of the same text must not differ.
    const auto set = GrammarSet::from_bundle(stock_bundle());
    ASSERT_TRUE(set.has_value());
    const Lines code = {
        "template <typename T> class Buffer : public Base<T>, private Other {\n",
        "    explicit Buffer(std::size_t n) : data_(n, T{}), count_(0) {} // sized\n",
        "    /* c */ int size() const { return static_cast<int>(data_.size()); }\n",
        "    void push(const T& v) { data_.push_back(v); count_ += f(g(1), h<int>(2)); }\n",
        "    auto x = std::make_unique<Buffer<int>>(42); if (x->size() > 0) { return; }\n",
        "};\n",
    };
    Lines text;
    for (int i = 0; i < 40; ++i) {
        text.insert(text.end(), code.begin(), code.end());
    }
    const Grammar& cpp = *(*set)->find_by_name("C++");
    const Lines first = render(cpp, text);
    EXPECT_EQ(render(cpp, text), first);
    EXPECT_EQ(render(cpp, text), first);
}

TEST(ScopeSelectorTest, Matches) {
    struct Case {
        const char* selector;
        std::vector<std::string_view> scopes;
        bool expected;
    };
    const Case cases[] = {
        {"comment", {"source.x", "comment.block.x"}, true},
        {"comment.block", {"comment.blocky"}, false},
        {"source.x comment", {"source.x", "meta.a", "comment.line"}, true},
        {"comment source.x", {"source.x", "comment.line"}, false},
        {"text.html - (comment.block, text.html meta.embedded)", {"text.html.basic"}, true},
        {"text.html - (comment.block, text.html meta.embedded)",
         {"text.html.basic", "meta.embedded.js"},
         false},
        {"R:meta.tag.*.html", {"meta.tag.inline.html"}, true},
        {"a, b", {"b.c"}, true},
        {"(((", {"a"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScopeSelector::parse(c.selector).matches(c.scopes), c.expected) << c.selector;
    }
    EXPECT_EQ(ScopeSelector::parse("L:a").priority(), -1);
    EXPECT_EQ(ScopeSelector::parse("R:a").priority(), 1);
    EXPECT_EQ(ScopeSelector::parse("a").priority(), 0);
}

} // namespace
} // namespace quillet::highlight
