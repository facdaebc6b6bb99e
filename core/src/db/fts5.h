// Auxiliary functions of FTS5 (functions a full-text query calls per
// matching row, as it calls bm25()): registering one with a connection's
// FTS5, and the arguments and result of a call. The function itself reads
// the row's phrase matches through FTS5's extension interface.
//
// And tokens made ahead: a text's tokens taken from one of FTS5's tokenizers
// on any thread (Fts5TokenSource), and handed back by that tokenizer, in place
// of tokenizing again, when a write on the connection's own thread asks it
// for the same text (Fts5TokenReplay). Tokenizing is a large part of what a
// full-text write costs; this lets a writer leave it to other threads.
#pragma once

#include "db/sqlite.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::db {

// One call: its SQL arguments after the table, and its result. Every call
// sets exactly one result or failure.
class Fts5Call {
public:
    Fts5Call(sqlite3_context* context, int count, sqlite3_value** values)
        : context_(context), count_(count), values_(values) {}

    int argument_count() const { return count_; }
    int int_argument(int index) const;
    // None for NULL.
    std::optional<double> optional_double_argument(int index) const;
    // A pointer bound with that type name (Statement::bind_pointer); null
    // for anything else.
    void* pointer_argument(int index, const char* type) const;

    void set_result(double value);
    void set_null_result();
    // An SQLite result code, a message, or running out of memory.
    void fail(int code);
    void fail(const char* message);
    void fail_out_of_memory();

private:
    sqlite3_context* context_;
    int count_;
    sqlite3_value** values_;
};

using Fts5Function = void (*)(const Fts5ExtensionApi* api, Fts5Context* fts, Fts5Call& call);

// Makes `function` callable as `name` in this connection's full-text
// queries; fails when the connection's SQLite has no FTS5 (version 2 or
// later of its interface).
SqlResult<void> create_fts5_function(Connection& conn, const char* name, Fts5Function function);

// The tokens one tokenizer gave for a text, in order, packed: a token takes
// four bytes besides its own (its flags, its distance from the token
// before and its lengths, bit-packed) unless a figure does not fit, when it
// takes twenty. A fixed record would take twenty, so that the tokens of a
// text queued for writing take about one and a half times its size, not four
// or five.
class Fts5Tokens {
public:
    struct Token {
        int flags = 0; // FTS5_TOKEN_COLOCATED or 0
        std::string_view text;
        int start = 0; // byte range of the token in the tokenized text
        int end = 0;
        bool operator==(const Token&) const = default;
    };

    // Reads the tokens in order.
    class Reader {
    public:
        explicit Reader(const Fts5Tokens& tokens)
            : at_(tokens.packed_.data()), end_(at_ + tokens.packed_.size()) {}
        // The next token into `out`; false after the last.
        bool next(Token& out) {
            if (end_ - at_ < 4) {
                return false;
            }
            const std::uint32_t head = load(at_);
            at_ += 4;
            std::uint32_t size = 0;
            if ((head & kLong) == 0) {
                out.flags = static_cast<int>((head >> 1) & 1);
                out.start = start_ += static_cast<int>((head >> 2) & 0x3fff);
                out.end = out.start + static_cast<int>((head >> 16) & 0xff);
                size = head >> 24;
            } else {
                if (end_ - at_ < 16) {
                    return false;
                }
                out.flags = static_cast<int>(load(at_));
                out.start = start_ = static_cast<int>(load(at_ + 4));
                out.end = static_cast<int>(load(at_ + 8));
                size = load(at_ + 12);
                at_ += 16;
            }
            if (size > static_cast<std::size_t>(end_ - at_)) {
                return false;
            }
            out.text = std::string_view(at_, size);
            at_ += size;
            return true;
        }

    private:
        static std::uint32_t load(const char* at) {
            std::uint32_t value = 0;
            std::memcpy(&value, at, 4);
            return value;
        }

        const char* at_;
        const char* end_;
        int start_ = 0;
    };

    void reserve_for(std::size_t text_bytes);
    void append(const Token& token);
    std::size_t count() const { return count_; }

    // The text they were made from, by its size and hash.
    void set_text(std::string_view text);
    bool are_of(std::string_view text) const;

    bool operator==(const Fts5Tokens&) const = default;

private:
    static constexpr std::uint32_t kLong = 1; // the head's lowest bit: figures follow

    std::string packed_;
    std::size_t count_ = 0;
    int last_start_ = 0;
    std::size_t text_size_ = 0;
    std::size_t text_hash_ = 0;
};

// One instance of a tokenizer of FTS5, as a table declared with
// `tokenize = '<name> <arguments>'` makes it, on a private in-memory
// connection: one thread at a time.
class Fts5TokenSource {
public:
    static SqlResult<Fts5TokenSource> open(const char* name,
                                           const std::vector<std::string>& arguments);

    Fts5TokenSource(Fts5TokenSource&& other) noexcept;
    Fts5TokenSource& operator=(Fts5TokenSource&& other) noexcept;
    Fts5TokenSource(const Fts5TokenSource&) = delete;
    Fts5TokenSource& operator=(const Fts5TokenSource&) = delete;
    ~Fts5TokenSource();

    // The text's tokens as a document being written gets them.
    SqlResult<Fts5Tokens> tokenize(std::string_view text);

private:
    Fts5TokenSource() = default;
    void close();

    Connection conn_;
    fts5_tokenizer api_{};
    ::Fts5Tokenizer* instance_ = nullptr;
};

// Replaces the tokenizer `name` of this connection's FTS5 (before any
// full-text table of the connection is opened) by one that gives the same
// tokens, and that hands back tokens made ahead while an Fts5TokenReplay of
// the same arguments is alive on the calling thread.
SqlResult<void> enable_token_replay(Connection& conn, const char* name);

// While alive: the n-th text a write on this thread tokenizes, with
// tokenizer arguments `arguments` (as they follow the name in the table's
// declaration), gets the n-th tokens of `columns` without being tokenized
// again, when they were made from that very text. Any other text (and a
// column without tokens) is tokenized as usual. The tokens must outlive it.
class Fts5TokenReplay {
public:
    Fts5TokenReplay(std::string_view arguments, std::span<const Fts5Tokens* const> columns);
    Fts5TokenReplay(const Fts5TokenReplay&) = delete;
    Fts5TokenReplay& operator=(const Fts5TokenReplay&) = delete;
    ~Fts5TokenReplay();

    // How many texts were handed back so far.
    std::size_t replayed() const { return replayed_; }

    // The tokens the replay alive on this thread, if any, hands back for
    // `text`, the next text tokenized.
    static const Fts5Tokens* take(std::string_view arguments, std::string_view text);

private:
    std::string_view arguments_;
    std::span<const Fts5Tokens* const> columns_;
    std::size_t next_ = 0;
    std::size_t replayed_ = 0;
    Fts5TokenReplay* outer_;
};

} // namespace quillet::db
