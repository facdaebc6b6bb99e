/*
 * Serves events from one vector, singly by position or whole as a span.
 */
#include "markdown/parser.h"

namespace quillet::markdown {

struct Parser::Impl {
    std::vector<Event> events;
};

Parser::Parser(std::string_view, Options) : impl_(std::make_unique<Impl>()) {}
// Defaulted here because deleting through unique_ptr needs Impl complete.
Parser::~Parser() = default;
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;

const Event* Parser::next() {
    if (position_ >= impl_->events.size()) {
        // The position stays put, so further calls return null too.
        return nullptr;
    }
    return &impl_->events[position_++];
}

std::span<const Event> Parser::events() {
    return impl_->events;
}

} // namespace quillet::markdown
