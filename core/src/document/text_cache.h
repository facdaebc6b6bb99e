// A cache of results derived from a document's text that another module
// keeps with the document (the highlighter keeps its parse states of fenced
// code here, the line statistics their counts per line). The document tells
// it of every change of the text, so it can drop or redo what the change made
// stale and keep the rest. A copy of a document starts without one.
#pragma once

#include "text/rope.h"

#include <cstdint>
#include <memory>

namespace quillet::document {

class TextCache {
public:
    virtual ~TextCache() = default;
    // Bytes [start, old_end) of the text were replaced; the replacement is
    // now bytes [start, new_end) of `text`, the text after the change.
    virtual void text_changed(const text::Rope& text, std::uint64_t start, std::uint64_t old_end,
                              std::uint64_t new_end) = 0;
    // The change text_changed just reported with the same bytes made,
    // removed or altered no heading, code fence, front matter or HTML block:
    // every such block after it only moved along with the text.
    virtual void outline_blocks_kept(std::uint64_t /*start*/, std::uint64_t /*old_end*/,
                                     std::uint64_t /*new_end*/) {}
};

// Holds one cache; copying gives an empty slot.
class TextCacheSlot {
public:
    TextCacheSlot() = default;
    TextCacheSlot(const TextCacheSlot&) {}
    TextCacheSlot& operator=(const TextCacheSlot& other) {
        if (this != &other) {
            cache_.reset();
        }
        return *this;
    }
    TextCacheSlot(TextCacheSlot&&) noexcept = default;
    TextCacheSlot& operator=(TextCacheSlot&&) noexcept = default;

    TextCache* get() const { return cache_.get(); }
    void reset(std::unique_ptr<TextCache> cache) { cache_ = std::move(cache); }
    void text_changed(const text::Rope& text, std::uint64_t start, std::uint64_t old_end,
                      std::uint64_t new_end) {
        if (cache_) {
            cache_->text_changed(text, start, old_end, new_end);
        }
    }
    void outline_blocks_kept(std::uint64_t start, std::uint64_t old_end, std::uint64_t new_end) {
        if (cache_) {
            cache_->outline_blocks_kept(start, old_end, new_end);
        }
    }

private:
    std::unique_ptr<TextCache> cache_;
};

} // namespace quillet::document
