// Parse throughput of the Markdown event parser on a realistic corpus (the
// CommonMark document itself plus generated notes with lists, tables, code,
// links and emphasis), side by side with md4c and cmark-gfm parsing the same
// bytes. Each run consumes every event (or callback, or builds the tree).
#include "markdown/parser.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <fstream>
#include <md4c.h>
#include <sstream>
#include <string>

namespace {

std::string generated_notes(std::size_t target) {
    std::string out;
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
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
    out += "[ref]: https://example.com/reference \"Reference\"\n\n";
    int section = 0;
    while (out.size() < target) {
        out += "## Section " + std::to_string(++section) + " " + sentence(3) + "\n\n";
        for (int p = 0; p < 3; ++p) {
            out += sentence(12) + "\n" + sentence(10) + ".\n" + sentence(8) + "\n\n";
        }
        for (int i = 0; i < 5; ++i) {
            out += (i % 2 ? "- [ ] " : "- ") + sentence(7) + "\n";
            if (i == 2) {
                out += "  1. " + sentence(5) + "\n  2. " + sentence(4) + "\n";
            }
        }
        out += "\n> " + sentence(10) + "\n> " + sentence(6) + "\n\n";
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

const std::string& corpus() {
    static const std::string text = [] {
        std::ifstream in(QUILLET_SOURCE_DIR "/node_modules/commonmark-spec/spec.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string spec = ss.str();
        return spec + "\n\n" + generated_notes(spec.size() * 2);
    }();
    return text;
}

void run_quillet(benchmark::State& state, quillet::markdown::Options options) {
    const std::string& text = corpus();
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
    run_quillet(state, {});
}
BENCHMARK(BM_Quillet_CommonMark);

void BM_Quillet_Extensions(benchmark::State& state) {
    quillet::markdown::Options options;
    options.tables = true;
    options.task_lists = true;
    options.strikethrough = true;
    options.metadata_blocks = true;
    options.wiki_links = true;
    run_quillet(state, options);
}
BENCHMARK(BM_Quillet_Extensions);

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

void run_md4c(benchmark::State& state, unsigned flags) {
    const std::string& text = corpus();
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = flags;
    parser.enter_block = md_enter_block;
    parser.leave_block = md_leave_block;
    parser.enter_span = md_enter_span;
    parser.leave_span = md_leave_span;
    parser.text = md_text;
    for (auto _ : state) {
        std::size_t sum = 0;
        md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Md4c_CommonMark(benchmark::State& state) {
    run_md4c(state, MD_DIALECT_COMMONMARK);
}
BENCHMARK(BM_Md4c_CommonMark);

void BM_Md4c_Extensions(benchmark::State& state) {
    run_md4c(state, MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_WIKILINKS);
}
BENCHMARK(BM_Md4c_Extensions);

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
