// Parse throughput of the Markdown event parser on a realistic corpus (the
// CommonMark document itself plus generated notes with lists, tables, code,
// links and emphasis), side by side with md4c and cmark-gfm parsing the same
// bytes in the same run; the corpus again with CR and with CR LF line breaks;
// and generated notes of growing size. Each run consumes every event (or
// callback, or builds the tree).
#include "markdown/parser.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <md4c.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The seed is fixed, so one build makes the same text for the same target on every run. The order
// in which the sentence calls of one + chain run is left to the compiler, so another build may
// arrange the words differently.
std::string generated_notes(std::size_t target) {
    std::string out;
    unsigned seed = 12345;
    // A linear congruential generator whose multiplication wraps modulo 2^32, which unsigned
    // arithmetic defines. The result is bits 16 to 30 (0 to 32767), because the low bits of such a
    // generator repeat after short periods. The first call turns 12345 into 3554416254 and returns
    // 21468.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // The 18 entries must match the `% 18` in sentence, or words are left out or read past the
    // end. One entry holds a two-byte UTF-8 character, so the text is not pure ASCII.
    const char* words[] = {"note",  "editor", "markdown", "quick", "brown",  "index",
                           "block", "range",  "parser",   "table", "link",   "caf\xC3\xA9",
                           "span",  "rope",   "outline",  "task",  "export", "preview"};
    auto sentence = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                s += ' ';
            }
            std::string w = words[next() % 18];
            // Seven of the 24 values add markup and the other 17 leave the word plain. The first
            // heading word shows both draws: 21468 % 18 = 12 picks "span", then 9988 % 24 = 4
            // makes it "[span][ref]".
            switch (next() % 24) {
            case 0:
                w = "*" + w + "*";
                break;
            case 1:
                w = "**" + w + "**";
                break;
            case 2:
                w = "`" + w + "()`";
                break;
            case 3:
                w = "[" + w + "](notes/" + w + ".md)";
                break;
            case 4:
                w = "[" + w + "][ref]";
                break;
            case 5:
                w = "&amp;" + w;
                break;
            case 6:
                w = "_" + w + "_";
                break;
            default:
                break;
            }
            s += w;
        }
        return s;
    };
    // The one definition that the "[word][ref]" links of case 4 resolve to. It stays even for a
    // target of 0, when no section follows.
    out += "[ref]: https://example.com/reference \"Reference\"\n\n";
    int section = 0;
    // The size is checked between sections, so the last one is finished and the text may exceed
    // the target by part of a section.
    while (out.size() < target) {
        out += "## Section " + std::to_string(++section) + " " + sentence(3) + "\n\n";
        for (int p = 0; p < 3; ++p) {
            out += sentence(12) + "\n" + sentence(10) + ".\n" + sentence(8) + "\n\n";
        }
        for (int i = 0; i < 5; ++i) {
            out += (i % 2 ? "- [ ] " : "- ") + sentence(7) + "\n";
            // The two-space indent equals the width of "- ", which nests the ordered list inside
            // the third item.
            if (i == 2) {
                out += "  1. " + sentence(5) + "\n  2. " + sentence(4) + "\n";
            }
        }
        // The leading newline makes a blank line that ends the list before the quote begins.
        out += "\n> " + sentence(10) + "\n> " + sentence(6) + "\n\n";
        // The delimiter row needs as many cells as the header row, here three, or the lines would
        // parse as a paragraph and not as a table.
        out += "| Name | Value | Notes |\n|:-----|------:|:-----:|\n";
        for (int r = 0; r < 4; ++r) {
            out +=
                "| " + sentence(1) + " | " + std::to_string(next()) + " | " + sentence(3) + " |\n";
        }
        out += "\n```cpp\nint main() {\n    return " + std::to_string(next()) + ";\n}\n```\n\n";
        out += "1. " + sentence(6) + "\n2. " + sentence(6) + "\n\n---\n\n";
    }
    return out;
}

// The CommonMark document and generated notes twice its size; or, when
// QUILLET_MARKDOWN_CORPUS names a folder, every ".md" file under it (sorted by
// path, joined by blank lines).
std::string load_corpus() {
    // Binary mode keeps line breaks as stored. A file that cannot be opened reads as an empty
    // string; for the specification this leaves a corpus of blank lines and the reference
    // definition.
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    if (const char* folder = std::getenv("QUILLET_MARKDOWN_CORPUS")) {
        std::vector<std::filesystem::path> files;
        // Throws when the folder does not exist, which ends the run before anything is measured on
        // the corpus.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".md") {
                files.push_back(entry.path());
            }
        }
        // Directory iteration has no defined order; sorting keeps the corpus the same between
        // runs.
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) {
            text += read(file) + "\n\n";
        }
        return text;
    }
    std::string spec = read(QUILLET_SOURCE_DIR "/node_modules/commonmark-spec/spec.txt");
    return spec + "\n\n" + generated_notes(spec.size() * 2);
}

// The text with every line break ("\r\n", "\r" or "\n") written as `brk`.
std::string with_line_breaks(std::string_view text, std::string_view brk) {
    std::string out;
    // Enough for the worst case, a text of nothing but "\n" rewritten as "\r\n".
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the second byte of a CR LF pair so that it counts as one break: "a\r\nb\rc"
            // with "\n" becomes "a\nb\nc".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += brk;
        } else {
            out += text[i];
        }
    }
    return out;
}

enum class Breaks { Lf, Cr, CrLf };

// The first call builds all three variants, whichever is asked for. The benchmarks call it before
// their timing loops, so this work is not measured. The CR and CR LF texts derive from the LF one
// and must be declared after it; the CR LF text is longer by one byte per line break.
const std::string& corpus(Breaks breaks = Breaks::Lf) {
    static const std::string lf = with_line_breaks(load_corpus(), "\n");
    static const std::string cr = with_line_breaks(lf, "\r");
    static const std::string crlf = with_line_breaks(lf, "\r\n");
    return breaks == Breaks::Lf ? lf : breaks == Breaks::Cr ? cr : crlf;
}

// Generated notes of state.range(0) MB, made once per size.
const std::string& notes_of_size(const benchmark::State& state) {
    // Map references stay valid when other sizes are added later, so the returned string can be
    // held during a run.
    static std::map<std::int64_t, std::string> made;
    auto [it, fresh] = made.try_emplace(state.range(0));
    if (fresh) {
        // A shift by 20 turns megabytes into bytes: 4 becomes 4,194,304.
        it->second = generated_notes(static_cast<std::size_t>(state.range(0)) << 20);
    }
    return it->second;
}

// kMd4cExtensions is the md4c counterpart, without an entry for metadata_blocks; keep the two in
// step when changing either, or the side-by-side figures compare different work.
quillet::markdown::Options extensions() {
    quillet::markdown::Options options;
    options.tables = true;
    options.task_lists = true;
    options.strikethrough = true;
    options.metadata_blocks = true;
    options.wiki_links = true;
    return options;
}

// The parser is constructed inside the loop, so its setup is part of the measured time. Summing
// the kind and end of the events, and handing the sum to DoNotOptimize, keeps the compiler from
// dropping the reads.
void run_quillet(benchmark::State& state, const std::string& text,
                 quillet::markdown::Options options) {
    for (auto _ : state) {
        quillet::markdown::Parser parser(text, options);
        std::size_t sum = 0;
        while (const quillet::markdown::Event* ev = parser.next()) {
            sum += static_cast<std::size_t>(ev->kind) + ev->end;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Quillet_CommonMark(benchmark::State& state) {
    run_quillet(state, corpus(), {});
}
BENCHMARK(BM_Quillet_CommonMark);

void BM_Quillet_Extensions(benchmark::State& state) {
    run_quillet(state, corpus(), extensions());
}
BENCHMARK(BM_Quillet_Extensions);

// The same corpus with other line breaks: every kind should cost the same.
void BM_Quillet_Extensions_CR(benchmark::State& state) {
    run_quillet(state, corpus(Breaks::Cr), extensions());
}
BENCHMARK(BM_Quillet_Extensions_CR);

void BM_Quillet_Extensions_CRLF(benchmark::State& state) {
    run_quillet(state, corpus(Breaks::CrLf), extensions());
}
BENCHMARK(BM_Quillet_Extensions_CRLF);

// Dense notes of 1 to 10 MB: throughput should not fall with size.
void BM_Quillet_Notes(benchmark::State& state) {
    run_quillet(state, notes_of_size(state), extensions());
}
BENCHMARK(BM_Quillet_Notes)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

// One paragraph of 45,000 two-byte lines: the cost of a line on its own.
const std::string& short_lines() {
    static const std::string text = [] {
        std::string out;
        while (out.size() < 90000) {
            out += "r\n";
        }
        return out;
    }();
    return text;
}

void BM_Quillet_ShortLines(benchmark::State& state) {
    run_quillet(state, short_lines(), extensions());
}
BENCHMARK(BM_Quillet_ShortLines)->Unit(benchmark::kMicrosecond);

// The five callbacks share the counter that run_md4c passes as user data. They must return 0,
// since any other value makes md4c stop parsing early.
int md_enter_block(MD_BLOCKTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_leave_block(MD_BLOCKTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_enter_span(MD_SPANTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_leave_span(MD_SPANTYPE, void*, void* user) {
    ++*static_cast<std::size_t*>(user);
    return 0;
}
int md_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user) {
    *static_cast<std::size_t*>(user) += size;
    return 0;
}

constexpr unsigned kMd4cExtensions =
    MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_WIKILINKS;

void run_md4c(benchmark::State& state, const std::string& text, unsigned flags) {
    // Zero-initialised so that the optional callbacks left unset are null.
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = flags;
    parser.enter_block = md_enter_block;
    parser.leave_block = md_leave_block;
    parser.enter_span = md_enter_span;
    parser.leave_span = md_leave_span;
    parser.text = md_text;
    for (auto _ : state) {
        // A new sum for each pass; its address reaches the callbacks as their user pointer.
        std::size_t sum = 0;
        md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Md4c_CommonMark(benchmark::State& state) {
    run_md4c(state, corpus(), MD_DIALECT_COMMONMARK);
}
BENCHMARK(BM_Md4c_CommonMark);

void BM_Md4c_Extensions(benchmark::State& state) {
    run_md4c(state, corpus(), kMd4cExtensions);
}
BENCHMARK(BM_Md4c_Extensions);

void BM_Md4c_Extensions_CR(benchmark::State& state) {
    run_md4c(state, corpus(Breaks::Cr), kMd4cExtensions);
}
BENCHMARK(BM_Md4c_Extensions_CR);

void BM_Md4c_Extensions_CRLF(benchmark::State& state) {
    run_md4c(state, corpus(Breaks::CrLf), kMd4cExtensions);
}
BENCHMARK(BM_Md4c_Extensions_CRLF);

void BM_Md4c_Notes(benchmark::State& state) {
    run_md4c(state, notes_of_size(state), kMd4cExtensions);
}
BENCHMARK(BM_Md4c_Notes)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Md4c_ShortLines(benchmark::State& state) {
    run_md4c(state, short_lines(), kMd4cExtensions);
}
BENCHMARK(BM_Md4c_ShortLines)->Unit(benchmark::kMicrosecond);

// No extensions are attached, so the result compares with the CommonMark runs of the other two
// parsers and not with their extension runs. Freeing the tree falls inside the measured time, as
// part of the cost of a parser that builds one, and keeps memory from growing with the iterations.
void BM_CmarkGfm_CommonMark(benchmark::State& state) {
    const std::string& text = corpus();
    for (auto _ : state) {
        cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(doc);
        cmark_node_free(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CmarkGfm_CommonMark);

} // namespace
