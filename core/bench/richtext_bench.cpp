// The preview's inline markup for a 4,000-unit window of a large document,
// and the HTML export of a 1 MB document, with the bare event parse of the
// same text as the reference for the export.
#include "blocks/markup.h"
#include "document/document.h"
#include "export/html.h"
#include "markdown/parser.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Notes with headings, paragraphs full of styles, links, bare URLs and
// addresses, footnote references, lists, tables, code and quotes.
std::string notes(std::size_t target) {
    // Builds the text section by section until it reaches the target; equal targets give equal
    // text.
    std::string out;
    // The fixed seed makes each call produce the same sequence, so timings of different runs can
    // be compared. The arithmetic is unsigned, where overflow wraps by definition.
    unsigned seed = 2026;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Uses bits 16 to 30, giving 0 to 32767, because the low bits of such a generator repeat
        // in short cycles.
        return (seed >> 16) & 0x7fff;
    };
    const char* words[] = {"note",    "editor",  "markdown", "quick", "brown", "index",
                           "block",   "range",   "parser",   "table", "link",  "caf\xC3\xA9",
                           "preview", "outline", "export",   "task",  "rope",  "\xF0\x9F\x93\x9D"};
    // Appends in place: g++ 12 warns wrongly about chains of string +.
    auto wrap = [](std::string_view before, const std::string& w, std::string_view after) {
        std::string r;
        r.append(before).append(w).append(after);
        return r;
    };
    auto sentence = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                s += ' ';
            }
            // The 18 must match the length of the words array; a larger number would read past its
            // end.
            std::string w = words[next() % 18];
            // Ten of the 30 outcomes add markup, so about a third of the words are styled and the
            // rest stay plain.
            switch (next() % 30) {
            case 0:
                w = wrap("*", w, "*");
                break;
            case 1:
                w = wrap("**", w, "**");
                break;
            case 2:
                w = wrap("`", w, "()`");
                break;
            case 3:
                // The two halves join into one link, such as [note](notes/note.md).
                w = wrap("[", w, "](notes/") + wrap("", w, ".md)");
                break;
            case 4:
                w = wrap("https://example.com/", w, "");
                break;
            case 5:
                w = "www.example.org.";
                break;
            case 6:
                w = wrap("me.", std::to_string(i), "@example.net");
                break;
            case 7:
                // Appends to the word instead of replacing it, for example note[^4].
                w += wrap("[^", std::to_string(next() % 9), "]");
                break;
            case 8:
                w = wrap("~~", w, "~~");
                break;
            case 9:
                w = wrap("![", w, "](img/") + wrap("", w, ".png)");
                break;
            default:
                break;
            }
            s += w;
        }
        return s;
    };
    int section = 0;
    // The size is checked only between sections, so the text can run past the target by part of a
    // section, but no table or code fence is cut off.
    while (out.size() < target) {
        out.append("## Section ").append(std::to_string(++section)).append("\n\n");
        // The counter was raised just above, so the first section is a code block and the sixth a
        // table. Remainders 4 and 5 both take the default, making two of six sections plain
        // paragraphs.
        switch (section % 6) {
        case 0:
            out += "| name | value | note |\n|:--|--:|:-:|\n";
            for (int r = 0; r < 8; ++r) {
                out.append("| ").append(sentence(2)).append(" | ").append(std::to_string(r));
                out.append(" | ").append(sentence(3)).append(" |\n");
            }
            break;
        case 1:
            out += "```rust\nfn main() {\n    let x = 1;\n}\n```\n";
            break;
        case 2:
            for (int i = 0; i < 5; ++i) {
                out.append("- [ ] ").append(sentence(8)).append("\n");
            }
            break;
        case 3:
            out.append("> ").append(sentence(30)).append("\n> ").append(sentence(20)).append("\n");
            break;
        default:
            out.append(sentence(60)).append("\n").append(sentence(40)).append("\n");
            break;
        }
        // The leading newline leaves a blank line after the block above; without it this paragraph
        // could continue a quote or list item, or be read as a table row.
        out.append("\n").append(sentence(50)).append("\n\n");
    }
    return out;
}

void BM_MarkupWindow(benchmark::State& state) {
    using namespace quillet;
    auto doc = document::Document::from_text("bench.md", notes(4 << 20));
    // Starting in the middle puts half the document before the window, so any cost that grows with
    // the distance from the start shows in the time.
    const std::uint64_t start = doc.utf16_len() / 2;
    std::size_t blocks = 0;
    for (auto _ : state) {
        auto entries = blocks::markup::markup(doc, start, start + 4000);
        blocks = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["doc_MB"] = static_cast<double>(doc.rope().len_bytes()) / (1 << 20);
}
BENCHMARK(BM_MarkupWindow)->Unit(benchmark::kMicrosecond);

void BM_ExportHtml(benchmark::State& state) {
    using namespace quillet;
    const std::string text = notes(1 << 20);
    for (auto _ : state) {
        auto page = exporter::html::export_html(text, {});
        benchmark::DoNotOptimize(page);
    }
    // Counts the real size of the text, which can exceed the 1 MB asked for.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExportHtml)->Unit(benchmark::kMillisecond);

// The parse alone, with the export's extensions: the floor under the export.
void BM_ExportParseOnly(benchmark::State& state) {
    using namespace quillet;
    // The same target as in BM_ExportHtml gives identical text, so the two times can be compared
    // directly.
    const std::string text = notes(1 << 20);
    for (auto _ : state) {
        // One pass uses a parser up, so each round makes its own and its construction is part of
        // the time.
        markdown::Parser parser(
            text, {.tables = true, .task_lists = true, .strikethrough = true, .footnotes = true});
        std::size_t n = 0;
        // Pulls events until the null that ends the stream; the count gives DoNotOptimize a result
        // that depends on the whole parse.
        while (parser.next() != nullptr) {
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExportParseOnly)->Unit(benchmark::kMillisecond);

} // namespace
