// A differential run of the Markdown parser over a corpus: every ".md" file
// under the folders (or the files) given is rendered to HTML by this parser
// (through the tests' renderer, in the reference renderer's format) and by
// cmark-gfm, and the files whose HTML differs are listed with their first
// differing line. No extension is switched on in either, so what differs is
// a CommonMark question; cmark-gfm has faults of its own (it predates some of
// the 0.31 rules), so a difference is a lead to reduce and check against the
// CommonMark document, not a verdict. Run by hand from build/<preset>/core/bench:
//
//     ./markdown_differential ~/src/some-docs ~/src/other-docs [--show 20]
//
// It also reports both parsers' throughput over the corpus.
#include "markdown/html_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmark-gfm.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<fs::path> markdown_files(const std::vector<std::string>& roots) {
    std::vector<fs::path> files;
    for (const std::string& root : roots) {
        std::error_code ec;
        if (fs::is_regular_file(root, ec)) {
            files.emplace_back(root);
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(
                 root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".md") {
                files.push_back(it->path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string cmark_html(std::string_view text) {
    char* html = cmark_markdown_to_html(text.data(), text.size(), CMARK_OPT_UNSAFE);
    std::string out(html);
    std::free(html);
    return out;
}

// Both renderers write the same format; white space between tags and at line
// ends is not compared, nor whether an apostrophe in a link is escaped.
std::vector<std::string> normalized_lines(std::string_view html) {
    std::string flat;
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (html.substr(i, 6) == "&#x27;") {
            flat += '\'';
            i += 5;
        } else if (c == '>') {
            flat += c;
            std::size_t j = i + 1;
            while (j < html.size() && (html[j] == ' ' || html[j] == '\t' || html[j] == '\n')) {
                ++j;
            }
            if (j < html.size() && html[j] == '<') {
                flat += '\n';
                i = j - 1;
            }
        } else {
            flat += c;
        }
    }
    std::vector<std::string> lines;
    std::istringstream in(flat);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> roots;
    std::size_t show = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--show" && i + 1 < argc) {
            show = std::strtoul(argv[++i], nullptr, 10);
        } else {
            roots.emplace_back(arg);
        }
    }
    if (roots.empty()) {
        std::cerr << "usage: markdown_differential FOLDER_OR_FILE... [--show N]\n";
        return 2;
    }
    std::vector<fs::path> files = markdown_files(roots);
    std::size_t bytes = 0;
    std::size_t differing = 0;
    double ours_seconds = 0;
    double cmark_seconds = 0;
    for (const fs::path& file : files) {
        std::string text = read_file(file);
        bytes += text.size();
        auto start = std::chrono::steady_clock::now();
        std::string ours = quillet::markdown::testing::render_html(text);
        ours_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        std::string theirs = cmark_html(text);
        cmark_seconds += seconds_since(start);
        if (ours == theirs) {
            continue;
        }
        std::vector<std::string> a = normalized_lines(ours);
        std::vector<std::string> b = normalized_lines(theirs);
        if (a == b) {
            continue;
        }
        if (++differing > show) {
            continue;
        }
        auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        std::size_t line = static_cast<std::size_t>(at_a - a.begin());
        std::cout << file.string() << ": HTML line " << line + 1
                  << "\n  quillet:   " << (at_a != a.end() ? *at_a : "(end)")
                  << "\n  cmark-gfm: " << (at_b != b.end() ? *at_b : "(end)") << "\n";
    }
    std::printf("%zu files, %.1f MB: %zu agree, %zu differ\n", files.size(), bytes / 1e6,
                files.size() - differing, differing);
    if (ours_seconds > 0 && cmark_seconds > 0) {
        std::printf("parse and render: quillet %.1f MB/s, cmark-gfm %.1f MB/s\n",
                    bytes / 1e6 / ours_seconds, bytes / 1e6 / cmark_seconds);
    }
    return 0;
}
