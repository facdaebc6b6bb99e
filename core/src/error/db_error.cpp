/*
 * Turns a database error into display text: std::visit picks the overload for the case held, which
 * puts its prefix before the message.
 */
#include "error/db_error.h"

namespace quillet::db {

std::string DbError::to_string() const {
    struct Display {
        std::string operator()(const Sqlite& e) const { return "database error: " + e.message; }
        std::string operator()(const Migration& e) const { return "migration error: " + e.message; }
        std::string operator()(const Io& e) const { return "io error: " + e.error.text(); }
    };
    return std::visit(Display{}, value);
}

} // namespace quillet::db
