/*
 * Turns a document error into display text. DocumentError::to_string hands the variant to Display,
 * whose overloads add each case's details, such as offsets or a message, to fixed wording.
 */
#include "error/document_error.h"

namespace quillet::error {

namespace {
// std::visit needs an overload for every case of the variant, so a new case does not compile until
// it has a text here.
struct Display {
    std::string operator()(const DocumentError::Io& e) const {
        return "io error: " + e.error.text();
    }
    std::string operator()(const DocumentError::Encoding& e) const {
        return "encoding error: " + e.message;
    }
    std::string operator()(const DocumentError::ReadOnly&) const { return "document is read-only"; }
    std::string operator()(const DocumentError::NotAllowed& e) const {
        return "write not allowed: " + e.what;
    }
    std::string operator()(const DocumentError::OutOfBounds& e) const {
        return "offset " + std::to_string(e.offset) + " out of bounds for length " +
               std::to_string(e.length);
    }
    std::string operator()(const DocumentError::Overlap& e) const {
        return "overlapping replacements at " + std::to_string(e.start) + ".." +
               std::to_string(e.end);
    }
};
} // namespace

std::string DocumentError::to_string() const {
    return std::visit(Display{}, value);
}

} // namespace quillet::error
