// The languages a fence may name and the stock grammar each stands for.
#include "highlight/highlight.h"
#include "highlight/line_text.h"

#include <array>

namespace quillet::highlight {

namespace {

// Turns the language recorded for a fence into a stock grammar in two steps. The recorded text is
// trimmed and lower-cased, then looked up in a fixed alias table that yields a grammar's name.
// That name is then looked up in the stock grammar set. A null result means no grammar was found,
// so callers must check for it.
struct Alias {
    std::string_view language;
    std::string_view grammar;
};

// Keys must be written in lower case without surrounding blanks, since the lookup compares them
// exactly with text already folded that way. Several keys may share one grammar.
constexpr std::array kAliases = {
    Alias{"c", "C"},
    Alias{"h", "C"},
    Alias{"cc", "C++"},
    Alias{"cpp", "C++"},
    Alias{"c++", "C++"},
    Alias{"cxx", "C++"},
    Alias{"hpp", "C++"},
    Alias{"cs", "C#"},
    Alias{"csharp", "C#"},
    Alias{"r", "R"},
    Alias{"rs", "Rust"},
    Alias{"rust", "Rust"},
    Alias{"go", "Go"},
    Alias{"golang", "Go"},
    Alias{"js", "JavaScript"},
    Alias{"jsx", "JavaScript"},
    Alias{"node", "JavaScript"},
    Alias{"javascript", "JavaScript"},
    Alias{"ts", "TypeScript"},
    Alias{"tsx", "TypeScript"},
    Alias{"typescript", "TypeScript"},
    Alias{"py", "Python"},
    Alias{"python", "Python"},
    Alias{"rb", "Ruby"},
    Alias{"ruby", "Ruby"},
    Alias{"java", "Java"},
    Alias{"kt", "Kotlin"},
    Alias{"kotlin", "Kotlin"},
    Alias{"swift", "Swift"},
    Alias{"scala", "Scala"},
    Alias{"hs", "Haskell"},
    Alias{"haskell", "Haskell"},
    Alias{"clj", "Clojure"},
    Alias{"clojure", "Clojure"},
    Alias{"lua", "Lua"},
    Alias{"pl", "Perl"},
    Alias{"perl", "Perl"},
    Alias{"php", "PHP"},
    Alias{"sh", "Bourne Again Shell (bash)"},
    Alias{"zsh", "Bourne Again Shell (bash)"},
    Alias{"bash", "Bourne Again Shell (bash)"},
    Alias{"shell", "Bourne Again Shell (bash)"},
    Alias{"sql", "SQL"},
    Alias{"html", "HTML"},
    Alias{"htm", "HTML"},
    Alias{"xml", "HTML"},
    Alias{"vue", "HTML"},
    Alias{"css", "CSS"},
    Alias{"scss", "SCSS"},
    Alias{"sass", "SCSS"},
    Alias{"json", "JSON"},
    Alias{"yml", "YAML"},
    Alias{"yaml", "YAML"},
    Alias{"toml", "TOML"},
    Alias{"ini", "INI"},
    Alias{"cfg", "INI"},
    Alias{"conf", "INI"},
    Alias{"md", "Markdown"},
    Alias{"markdown", "Markdown"},
    Alias{"tex", "TeX"},
    Alias{"diff", "Diff"},
    Alias{"patch", "Diff"},
    Alias{"make", "Makefile"},
    Alias{"makefile", "Makefile"},
    Alias{"docker", "Dockerfile"},
    Alias{"dockerfile", "Dockerfile"},
};

} // namespace

// Scans in table order, so the first of two equal keys would win. The returned view points into a
// string literal and stays valid after the call.
std::optional<std::string_view> grammar_name_for_language(std::string_view lowered) {
    for (const Alias& alias : kAliases) {
        if (alias.language == lowered) {
            return alias.grammar;
        }
    }
    return std::nullopt;
}

const Grammar* grammar_for_fence(const std::optional<std::string>& language) {
    if (!language) {
        return nullptr;
    }
    std::string lowered(trim_white_space(*language));
    if (lowered.empty()) {
        return nullptr;
    }
    // Folds ASCII letters only, leaving the bytes of other UTF-8 characters intact: "CPP" becomes
    // "cpp", which the table maps to "C++".
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const auto name = grammar_name_for_language(lowered);
    // A language absent from the table ends here, before the grammar set is asked.
    if (!name) {
        return nullptr;
    }
    const GrammarSet& set = stock_grammars();
    if (const Grammar* grammar = set.find_by_name(*name)) {
        return grammar;
    }
    // Reached only when the set has no grammar of the alias's name; passes the language as
    // recorded, neither trimmed nor lower-cased.
    return set.find_by_token(*language);
}

} // namespace quillet::highlight
