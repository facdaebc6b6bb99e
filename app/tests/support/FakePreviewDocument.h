// A core document for preview tests: a text and its blocks, with lenUtf16,
// blocks, slice and markup answered from them and every call recorded.
#pragma once

#include "client/testing/recording_fakes.h"

#include <QString>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quillet::app::testing {

using api::FfiBlock;
using api::FfiBlockKind;
using api::FfiBlockMarkup;
using api::FfiInlineRun;
using api::testing::RecordingFfiDocument;
using Kind = FfiBlockKind;

inline FfiBlock block(std::uint64_t id, std::uint64_t start, std::uint64_t end,
                      FfiBlockKind kind = {Kind::paragraph{}}) {
    return FfiBlock{id, std::move(kind), start, end};
}

// A block's markup of one plain run, whose text is also the block's display text.
inline FfiBlockMarkup markupOf(std::uint64_t id, std::string text) {
    return FfiBlockMarkup{id, 0,  0,  {FfiInlineRun{text, false, false, false, false, {}, {}, {}}},
                          {}, {}, {}, text,
                          0};
}

// A core document over a text and its blocks: lenUtf16, blocks, slice and
// markup answer from them (blocks overlapping the window asked for), and
// every call is recorded. Copies share the document.
struct FakeDocument {
    struct Content {
        QString text;
        std::vector<FfiBlock> blocks;
        std::vector<FfiBlockMarkup> markup;
    };
    std::shared_ptr<RecordingFfiDocument> core = std::make_shared<RecordingFfiDocument>();
    std::shared_ptr<Content> content = std::make_shared<Content>();

    explicit FakeDocument(QString text = {}, std::vector<FfiBlock> blocks = {}) {
        content->text = std::move(text);
        content->blocks = std::move(blocks);
        answerFromContent();
    }
    void answerFromContent() {
        core->onLenUtf16 = [c = content] { return std::uint64_t(c->text.size()); };
        core->onBlocks = [c = content](std::uint64_t start, std::uint64_t end) {
            std::vector<FfiBlock> overlapping;
            std::ranges::copy_if(
                c->blocks, std::back_inserter(overlapping),
                [&](const FfiBlock& b) { return b.utf16Start < end && start < b.utf16End; });
            return overlapping;
        };
        core->onSlice = [c = content](std::uint64_t start, std::uint64_t end) {
            return c->text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
        };
        core->onMarkup = [c = content](std::uint64_t, std::uint64_t) { return c->markup; };
        // No stamps: each table comes whole.
        core->onMarkupSince = [c = content](std::uint64_t, std::uint64_t,
                                            const std::vector<api::FfiHeldMarkup>&) {
            return api::FfiMarkupSince{
                c->markup, std::vector<std::uint64_t>(c->markup.size(), 0), {}};
        };
    }
    std::size_t callCount() const { return core->calls.size(); }
};

// A document of paragraphs of 100 units ("p<i>" padded with blanks and a
// line break), block i covering i*100 to i*100+100.
inline FakeDocument paragraphs(int count) {
    FakeDocument document;
    for (int i = 0; i < count; ++i) {
        document.content->text += QString("p%1").arg(i).leftJustified(99, u' ') + u'\n';
        document.content->blocks.push_back(
            block(std::uint64_t(i), std::uint64_t(i) * 100, std::uint64_t(i) * 100 + 100));
    }
    return document;
}

// paragraphs(count) with block `table` a table instead: a header and `rows`
// body rows of one cell each, "1", "2", and so on.
inline FakeDocument withTable(int count, std::uint64_t table, int rows) {
    FakeDocument document = paragraphs(count);
    const auto cell = [](std::string text) {
        return std::vector<FfiInlineRun>{
            FfiInlineRun{std::move(text), false, false, false, false, {}, {}, {}}};
    };
    api::FfiTableMarkup markup;
    markup.header = {cell("n")};
    for (int row = 1; row <= rows; ++row) {
        markup.rows.push_back({cell(std::to_string(row))});
    }
    document.content->blocks[table].kind = FfiBlockKind{Kind::table{}};
    FfiBlockMarkup entry = markupOf(table, "");
    entry.utf16Start = table * 100;
    entry.utf16End = table * 100 + 100;
    entry.runs.clear();
    entry.table = std::move(markup);
    document.content->markup.push_back(std::move(entry));
    return document;
}

} // namespace quillet::app::testing
