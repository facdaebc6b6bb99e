// Markdown documents written to a temporary file and opened in the real core,
// for the interface's benchmarks; by default one of a given size with every
// block kind the preview draws.
#pragma once

#include "client/proxies.h"

#include <QString>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace quillet::app::bench {

namespace fs = std::filesystem;
using api::FfiDocument;
using api::FfiDocumentProtocol;

// Notes of every block kind the preview draws, with inline markup, links,
// images, footnotes and a little text beyond ASCII.
inline std::string sampleMarkdown(std::size_t bytes) {
    std::string text = "---\ntitle: Bench\ntags: [a, b]\n---\n\n";
    for (int section = 0; text.size() < bytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Section " + n + " ##\n\n";
        text += "Some *emphasis*, **strong**, ~~struck~~ and `code` text with a "
                "[link](https://example.com/" +
                n +
                "), a [note](My Notes/plan.md#Next) and "
                "a footnote[^" +
                n + "]. Café — naïve 😀.\nA second line of the paragraph.\n\n";
        text += "![diagram](assets/diagram-" + n + ".png)\n\n";
        text += "- item one\n- item [two](other.md)\n  continued here\n- [x] done task\n"
                "- [ ] open task\n\n";
        text += "1. first\n2. second\n\n";
        text += "```cpp\nint main() {\n    return " + n + ";\n}\n```\n\n";
        text += "| a | b | c |\n|:--|:-:|--:|\n| 1 | *2* | 3 |\n| x | y | z |\n\n";
        text += "> A quoted line\n> and **another**.\n\n";
        text += "<div class=\"note\">\nraw html\n</div>\n\n";
        text += "***\n\n";
        text += "[^" + n + "]: The footnote text.\n\n";
    }
    return text;
}

// One document written to a temporary file and opened in the core, shared by
// the benchmarks that use it. `name` keeps the folders of documents apart.
class CoreDocument {
public:
    CoreDocument(const std::string& name, const std::string& text)
        : m_folder(fs::temp_directory_path() /
                   ("quillet-bench-" + std::to_string(::getpid()) + "-" + name)) {
        fs::create_directories(m_folder);
        const fs::path file = m_folder / "bench.md";
        std::ofstream(file, std::ios::binary) << text;
        m_url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        m_document = FfiDocument::open(file.string(), {m_folder.string()});
        // Parsed once before timing, as an open tab's document is.
        m_document->blocks(0, m_document->lenUtf16());
    }
    explicit CoreDocument(std::size_t bytes)
        : CoreDocument("preview-" + std::to_string(bytes), sampleMarkdown(bytes)) {}
    ~CoreDocument() {
        m_document.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    const std::shared_ptr<FfiDocumentProtocol>& document() const { return m_document; }
    std::uint64_t length() const { return m_document->lenUtf16(); }
    const QUrl& url() const { return m_url; }

private:
    fs::path m_folder;
    QUrl m_url;
    std::shared_ptr<FfiDocumentProtocol> m_document;
};

} // namespace quillet::app::bench
