/*
 * Converts database errors into index errors and turns index errors into display text. Both go
 * through std::visit, with one overload for each case.
 */
#include "error/index_error.h"

namespace quillet::error {

// The prefixes in to_string match those of DbError, so an error reads the same before and after
// this conversion.
IndexError IndexError::from_db_error(const db::DbError& e) {
    struct Convert {
        IndexError operator()(const db::DbError::Sqlite& c) const { return Message{c.message}; }
        IndexError operator()(const db::DbError::Migration& c) const {
            return Migration{c.message};
        }
        IndexError operator()(const db::DbError::Io& c) const { return Io{c.error}; }
    };
    return std::visit(Convert{}, e.value);
}

std::string IndexError::to_string() const {
    struct Display {
        std::string operator()(const Message& c) const { return "database error: " + c.message; }
        std::string operator()(const Migration& c) const { return "migration error: " + c.message; }
        std::string operator()(const Io& c) const { return "io error: " + c.error.text(); }
    };
    return std::visit(Display{}, value);
}

} // namespace quillet::error
