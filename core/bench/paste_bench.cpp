// Rich paste: converting a large HTML page to Markdown.
#include "paste/html_to_md.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Size is tested only before a section is added, so the page ends up to one section plus the
// closing tags past `bytes`; zero gives just the head and an empty body. The running number keeps
// headings, links and code blocks from repeating exactly.
std::string html_page(std::size_t bytes) {
    std::string html = "<html><head><style>p { color: red; }</style></head><body>";
    for (int i = 0; html.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        html += "<h2>Section " + n +
                "</h2>\n<p>Some <b>bold</b> and <em>emphasis</em> with a <a "
                "href=\"https://example.com/" +
                n + "\">link</a> &amp; an entity&#33;</p>\n";
        html += "<ul><li>one</li><li>two <code>code</code></li></ul>\n";
        html += "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>\n";
        html += "<pre><code>int x = " + n + ";\n</code></pre>\n<!-- comment -->\n";
    }
    return html + "</body></html>";
}

void BM_HtmlToMarkdown(benchmark::State& state) {
    std::string html = html_page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillet::paste::html_to_md::html_to_markdown(html));
    }
    // Throughput counts the real page length, which exceeds the requested size.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_HtmlToMarkdown)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

// Tags opened and never closed, each level inside the one before: time and
// output must grow linearly with the input. Compare the times of the sizes.
void BM_HtmlToMarkdownUnclosedNesting(benchmark::State& state) {
    std::string html;
    // The unit is 16 bytes and opens four elements, so 20 << 10 gives exactly 20,480 bytes: 1,280
    // repeats, 5,120 elements deep.
    while (html.size() < static_cast<std::size_t>(state.range(0))) {
        html += "<div><ul><li><b>";
    }
    // Declared outside the loop so that the last conversion's length is still there for the
    // counter; the input never changes between iterations.
    std::size_t output = 0;
    for (auto _ : state) {
        std::string md = quillet::paste::html_to_md::html_to_markdown(html);
        output = md.size();
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    // Read this across the sizes: from 160 to 320 KiB the input doubles, so linear output about
    // doubles too, while quadratic output would quadruple.
    state.counters["output_bytes"] = static_cast<double>(output);
}
BENCHMARK(BM_HtmlToMarkdownUnclosedNesting)
    ->Arg(20 << 10)
    ->Arg(160 << 10)
    ->Arg(320 << 10)
    ->Unit(benchmark::kMillisecond);
