/*
 * Fixes the exact wording of the error types and how errors change type on their way up, from
 * database and document errors to store and index errors. Each conversion is compared with a
 * hand-built expected value, so both the chosen case and its payload must match. I/O errors pass
 * through whole and keep their error code, while the other document errors are reduced to their
 * text.
 */
#include "error/db_error.h"
#include "error/document_error.h"
#include "error/index_error.h"
#include "error/store_error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace quillet::error {
namespace {

TEST(DocumentErrorTest, DisplayTexts) {
    struct Case {
        DocumentError error;
        std::string text;
    };
    // The errno case includes the system's own message and number, so it relies on the platform's
    // wording. The largest 64-bit offset must print in full as an unsigned number and not as -1.
    const Case cases[] = {
        {DocumentError::Io{IoError::from_message("disk gone")}, "io error: disk gone"},
        {DocumentError::Io{IoError::from_errno(ENOENT)},
         "io error: No such file or directory (os error 2)"},
        {DocumentError::Encoding{"invalid UTF-16"}, "encoding error: invalid UTF-16"},
        {DocumentError::ReadOnly{}, "document is read-only"},
        {DocumentError::NotAllowed{"/etc/passwd"}, "write not allowed: /etc/passwd"},
        {DocumentError::OutOfBounds{12, 10}, "offset 12 out of bounds for length 10"},
        {DocumentError::Overlap{3, 9}, "overlapping replacements at 3..9"},
        {DocumentError::OutOfBounds{UINT64_MAX, 0},
         "offset 18446744073709551615 out of bounds for length 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
    }
}

TEST(StoreErrorTest, FromDocumentErrorKeepsIoAndTextsTheRest) {
    auto io = IoError::from_errno(EACCES, "open /x");
    StoreError from_io = StoreError::from_document_error(DocumentError::Io{io});
    ASSERT_TRUE(from_io.is<StoreError::Io>());
    // The whole error has to survive, both the "open /x" context and the code, so that callers can
    // still tell a permission failure from others after the conversion.
    EXPECT_EQ(from_io.as<StoreError::Io>().error, io);
    EXPECT_EQ(from_io.as<StoreError::Io>().error.code(), std::errc::permission_denied);

    StoreError not_allowed = StoreError::from_document_error(DocumentError::NotAllowed{"/a"});
    ASSERT_TRUE(not_allowed.is<StoreError::Message>());
    // What survives is the full display text with its "write not allowed: " prefix, not just the
    // path.
    EXPECT_EQ(not_allowed.text(), "write not allowed: /a");

    EXPECT_EQ(StoreError::from_document_error(DocumentError::ReadOnly{}),
              StoreError(StoreError::Message{"document is read-only"}));
}

TEST(StoreErrorTest, FromDatabaseAndPoolErrors) {
    // The numeric code 5 is dropped and just the message is carried on.
    EXPECT_EQ(StoreError::from_database_error({5, "database is locked"}),
              StoreError(StoreError::Sqlite{"database is locked"}));
    // Pool failures share the Sqlite case with database failures, so a caller can tell them apart
    // by the text alone.
    EXPECT_EQ(StoreError::from_pool_error({"timed out waiting for connection"}),
              StoreError(StoreError::Sqlite{"timed out waiting for connection"}));
    EXPECT_EQ(IndexError::from_database_error({1, "no such table: x"}).to_string(),
              "database error: no such table: x");
    EXPECT_EQ(IndexError::from_pool_error({"timed out"}).to_string(), "database error: timed out");
}

TEST(DbErrorTest, DisplaysAndConvertsCaseForCase) {
    // One shared error serves as source and as expected value, which shows that Io payloads are
    // passed along unaltered.
    auto io = IoError::from_errno(ENOSPC);
    struct Case {
        db::DbError error;
        std::string display;
        StoreError store;
        IndexError index;
        std::string index_display;
    };
    // The two targets differ in the first row: a database error stays Sqlite in StoreError but
    // becomes Message in IndexError. That Message case still displays with the "database error: "
    // prefix, so the shown text is the same either way.
    const Case cases[] = {
        {db::DbError::Sqlite{"disk I/O error"}, "database error: disk I/O error",
         StoreError::Sqlite{"disk I/O error"}, IndexError::Message{"disk I/O error"},
         "database error: disk I/O error"},
        {db::DbError::Migration{"migration 1 failed: x"}, "migration error: migration 1 failed: x",
         StoreError::Migration{"migration 1 failed: x"},
         IndexError::Migration{"migration 1 failed: x"}, "migration error: migration 1 failed: x"},
        {db::DbError::Io{io}, "io error: No space left on device (os error 28)", StoreError::Io{io},
         IndexError::Io{io}, "io error: No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.display);
        EXPECT_EQ(StoreError::from_db_error(c.error), c.store);
        EXPECT_EQ(IndexError::from_db_error(c.error), c.index);
        EXPECT_EQ(IndexError::from_db_error(c.error).to_string(), c.index_display);
    }
    EXPECT_EQ(db::DbError::from(db::SqliteError{11, "database disk image is malformed"}),
              db::DbError(db::DbError::Sqlite{"database disk image is malformed"}));
}

TEST(StoreErrorTest, TextsAreThePayloads) {
    // text() gives the bare payload, without a prefix naming the kind of error.
    EXPECT_EQ(StoreError(StoreError::NotFound{"snapshot 7"}).text(), "snapshot 7");
    EXPECT_EQ(StoreError(StoreError::InvalidInput{"../x"}).text(), "../x");
    EXPECT_EQ(StoreError(IoError::from_message("no home directory")).text(), "no home directory");
}

TEST(IoErrorTest, MessageAndCodeTogether) {
    // The context goes in front of the system's message, separated by a colon.
    EXPECT_EQ(IoError::from_errno(ENOENT, "open a.md").text(),
              "open a.md: No such file or directory (os error 2)");
    // An error made from plain text has no code, so has_code has to be asked before the code means
    // anything.
    EXPECT_FALSE(IoError::from_message("x").has_code());
}

} // namespace
} // namespace quillet::error
