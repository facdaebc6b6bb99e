/*
 * Maps lower-layer failures onto StoreError's cases and picks the text shown for each one. Both
 * visitors are plain overload sets without a catch-all, so a case added to either variant stops
 * the build here until it is handled.
 */
#include "error/store_error.h"

namespace quillet::error {

StoreError StoreError::from_document_error(const DocumentError& e) {
    if (e.is<DocumentError::Io>()) {
        return Io{e.as<DocumentError::Io>().error};
    }
    return Message{e.to_string()};
}

StoreError StoreError::from_db_error(const db::DbError& e) {
    // Each overload is declared to return StoreError, because std::visit needs one result type;
    // the case it builds converts through StoreError's matching constructor.
    struct Convert {
        StoreError operator()(const db::DbError::Sqlite& c) const { return Sqlite{c.message}; }
        StoreError operator()(const db::DbError::Migration& c) const {
            return Migration{c.message};
        }
        StoreError operator()(const db::DbError::Io& c) const { return Io{c.error}; }
    };
    return std::visit(Convert{}, e.value);
}

std::string StoreError::text() const {
    struct Text {
        std::string operator()(const Sqlite& c) const { return c.message; }
        std::string operator()(const Migration& c) const { return c.message; }
        std::string operator()(const Io& c) const { return c.error.text(); }
        std::string operator()(const Message& c) const { return c.message; }
        std::string operator()(const NotFound& c) const { return c.what; }
        std::string operator()(const InvalidInput& c) const { return c.argument; }
    };
    return std::visit(Text{}, value);
}

} // namespace quillet::error
