// A rope's construction, copies and moves.
#include "text/rope_tree.h"
#include "util/utf8.h"

#include <algorithm>

namespace quillet::text {

Rope::Rope() : Rope(std::string_view{}, Shape{}) {}

Rope::Rope(std::string_view utf8) : Rope(utf8, Shape{}) {}

Rope::Rope(std::string_view utf8, Shape shape) : shape_(shape) {
    shape_.max_chunk_bytes = std::clamp<std::uint32_t>(shape_.max_chunk_bytes, 16,
                                                       static_cast<std::uint32_t>(kMaxChunkBytes));
    shape_.max_children =
        std::clamp<std::uint32_t>(shape_.max_children, 4, static_cast<std::uint32_t>(kMaxChildren));
    if (util::is_valid_utf8(utf8)) {
        Impl::reset(*this, utf8);
    } else {
        Impl::reset(*this, util::to_utf8_lossy(utf8));
    }
}

Rope Rope::from_valid_utf8(std::string utf8) {
    // Below this the allocator may have served the text from its heap, where
    // pages handed back would fault in again for the next allocation; a
    // smaller text held twice for a moment costs less.
    constexpr std::size_t kReleaseFrom = std::size_t{32} << 20;
    Rope rope;
    Impl::reset(rope, utf8, utf8.size() >= kReleaseFrom);
    return rope;
}

Rope::Rope(const Rope& other) = default;

Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = other.root_;
        total_ = other.total_;
        shape_ = other.shape_;
    }
    return *this;
}

Rope::Rope(Rope&& other) noexcept
    : root_(std::move(other.root_)), total_(other.total_), shape_(other.shape_) {
    other.root_ = Impl::new_leaf({});
    other.total_ = {};
}

Rope& Rope::operator=(Rope&& other) noexcept {
    if (this != &other) {
        root_ = std::move(other.root_);
        total_ = other.total_;
        shape_ = other.shape_;
        other.root_ = Impl::new_leaf({});
        other.total_ = {};
    }
    return *this;
}

Rope::~Rope() = default;

} // namespace quillet::text
