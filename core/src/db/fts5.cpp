/*
 * Connects C++ code to SQLite's FTS5 extension interface, for auxiliary functions and for
 * tokenizing text apart from the indexing that uses it. Fts5TokenSource runs a tokenizer in an
 * in-memory database and packs what it emits into Fts5Tokens, marked with the size and hash of the
 * text. A Fts5TokenReplay then offers such lists, one per column, to tokenizer calls on the same
 * thread. The wrapper that enable_token_replay registers emits a list when arguments and text
 * match, and otherwise runs the real tokenizer. So the wrapper has to be registered before FTS5
 * looks the tokenizer up for a table, and the replay object has to be alive during the write.
 */
#include "db/fts5.h"

#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace quillet::db {

// SQLite converts the value, so NULL reads as 0 here. The index is used unchecked and must be
// below the call's argument count.
int Fts5Call::int_argument(int index) const {
    return sqlite3_value_int(values_[index]);
}

// Tells NULL apart from 0, which sqlite3_value_double alone would not.
std::optional<double> Fts5Call::optional_double_argument(int index) const {
    if (sqlite3_value_type(values_[index]) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_value_double(values_[index]);
}

// Gives null unless the value was bound as a pointer under the same type string.
void* Fts5Call::pointer_argument(int index, const char* type) const {
    return sqlite3_value_pointer(values_[index], type);
}

void Fts5Call::set_result(double value) {
    sqlite3_result_double(context_, value);
}

void Fts5Call::set_null_result() {
    sqlite3_result_null(context_);
}

void Fts5Call::fail(int code) {
    sqlite3_result_error_code(context_, code);
}

// The -1 makes SQLite read the message up to its NUL and keep its own copy.
void Fts5Call::fail(const char* message) {
    sqlite3_result_error(context_, message, -1);
}

void Fts5Call::fail_out_of_memory() {
    sqlite3_result_error_nomem(context_);
}

namespace {

// The one C entry point for every registered function: the user data is the heap copy of the
// Fts5Function that create_fts5_function handed over.
void call(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
          sqlite3_value** values) {
    Fts5Call one(context, count, values);
    (*static_cast<Fts5Function*>(api->xUserData(fts)))(api, fts, one);
}

} // namespace

namespace {

// The connection's FTS5 interface (version 2 or later).
SqlResult<fts5_api*> fts5_api_of(Connection& conn) {
    auto stmt = conn.prepare("SELECT fts5(?1)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    // The SELECT gives its answer through this variable, not as a column: fts5() writes the
    // interface pointer to the bound address during step(), so it is null until then.
    fts5_api* api = nullptr;
    if (auto bound = stmt->bind_pointer(1, &api, "fts5_api_ptr"); !bound) {
        return std::unexpected(bound.error());
    }
    if (auto row = stmt->step(); !row) {
        return std::unexpected(row.error());
    }
    if (api == nullptr || api->iVersion < 2) {
        return std::unexpected(SqliteError{SQLITE_ERROR, "FTS5 is not available"});
    }
    return api;
}

// The tokenizer a replaying one stands for, and an instance of it.
struct ReplayModule {
    void* user_data = nullptr;
    fts5_tokenizer api{};
};

// FTS5 sees this only as an opaque Fts5Tokenizer pointer; the callbacks below cast it back.
struct ReplayInstance {
    ReplayModule* module = nullptr;
    ::Fts5Tokenizer* inner = nullptr;
    std::string arguments; // as they follow the name in a table's declaration
};

// Allocation failures become SQLITE_NOMEM here, since no C++ exception may pass through SQLite's C
// frames. The arguments are joined with single blanks, so "a" and "1" give "a 1", the form a
// replay's arguments must have to match.
int replay_create(void* data, const char** argv, int argc, ::Fts5Tokenizer** out) {
    auto* module = static_cast<ReplayModule*>(data);
    ReplayInstance* instance = new (std::nothrow) ReplayInstance{module, nullptr, {}};
    if (instance == nullptr) {
        return SQLITE_NOMEM;
    }
    try {
        for (int i = 0; i < argc; ++i) {
            if (i > 0) {
                instance->arguments += ' ';
            }
            instance->arguments += argv[i];
        }
    } catch (const std::bad_alloc&) {
        delete instance;
        return SQLITE_NOMEM;
    }
    if (int rc = module->api.xCreate(module->user_data, argv, argc, &instance->inner);
        rc != SQLITE_OK) {
        // No inner tokenizer exists after a failed xCreate, so only the wrapper is freed.
        delete instance;
        return rc;
    }
    *out = reinterpret_cast<::Fts5Tokenizer*>(instance);
    return SQLITE_OK;
}

void replay_delete(::Fts5Tokenizer* tokenizer) {
    auto* instance = reinterpret_cast<ReplayInstance*>(tokenizer);
    // The inner tokenizer goes first, while the instance still leads to its module.
    instance->module->api.xDelete(instance->inner);
    delete instance;
}

int replay_tokenize(::Fts5Tokenizer* tokenizer, void* context, int flags, const char* text,
                    int size, int (*emit)(void*, int, const char*, int, int, int)) {
    auto* instance = reinterpret_cast<ReplayInstance*>(tokenizer);
    // Only document text is replayed; query text goes to the real tokenizer.
    if (flags == FTS5_TOKENIZE_DOCUMENT && size >= 0) {
        const std::string_view whole =
            text == nullptr ? std::string_view() : std::string_view(text, std::size_t(size));
        if (const Fts5Tokens* made = Fts5TokenReplay::take(instance->arguments, whole)) {
            Fts5Tokens::Reader reader(*made);
            for (Fts5Tokens::Token token; reader.next(token);) {
                // A non-zero code from FTS5 ends the replay and is passed back, as a real
                // tokenizer must do.
                if (int rc = emit(context, token.flags, token.text.data(),
                                  static_cast<int>(token.text.size()), token.start, token.end);
                    rc != SQLITE_OK) {
                    return rc;
                }
            }
            return SQLITE_OK;
        }
    }
    return instance->module->api.xTokenize(instance->inner, context, flags, text, size, emit);
}

// The innermost live replay of this thread; outer_ links it to the ones around it.
thread_local Fts5TokenReplay* current_replay = nullptr;

} // namespace

SqlResult<void> create_fts5_function(Connection& conn, const char* name, Fts5Function function) {
    auto api = fts5_api_of(conn);
    if (!api) {
        return std::unexpected(api.error());
    }
    // FTS5 owns the copy from here and frees it with the connection.
    auto held = std::make_unique<Fts5Function>(function);
    if (int rc =
            (*api)->xCreateFunction(*api, name, held.get(), call,
                                    [](void* data) { delete static_cast<Fts5Function*>(data); });
        rc != SQLITE_OK) {
        return std::unexpected(conn.error(rc));
    }
    // Until this point an early return frees the copy; from here the destructor callback does.
    held.release();
    return {};
}

// Room for 1.5 bytes per byte of text: a five-letter word and its blank take 6 bytes of text and 9
// packed (a 4-byte header and the word). Shorter words may need more, and the string then grows.
void Fts5Tokens::reserve_for(std::size_t text_bytes) {
    packed_.reserve(text_bytes + text_bytes / 2 + 16);
}

// A token is stored as a header followed by its text. The short header is one 32-bit word: bit 0
// clear, the flag in bit 1, the step from the previous start in bits 2 to 15, the length in the
// source in bits 16 to 23 and the text size in bits 24 to 31. After a start of 10, a five-byte
// token at 14 to 19 with flags 0 gives 0x05050010. Fts5Tokens::Reader has to follow the same
// layout.
void Fts5Tokens::append(const Token& token) {
    auto store = [this](std::uint32_t value) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        packed_.append(bytes, 4);
    };
    // Computed in 64 bits so that the differences cannot overflow an int.
    const std::int64_t step = std::int64_t{token.start} - last_start_;
    const std::int64_t length = std::int64_t{token.end} - token.start;
    if ((token.flags & ~1) == 0 && step >= 0 && step < 0x4000 && length >= 0 && length < 0x100 &&
        token.text.size() < 0x100) {
        store(static_cast<std::uint32_t>(token.flags) << 1 | static_cast<std::uint32_t>(step) << 2 |
              static_cast<std::uint32_t>(length) << 16 |
              static_cast<std::uint32_t>(token.text.size()) << 24);
    } else {
        // Whatever does not fit the short fields, such as a start that moves backwards, takes five
        // words with absolute positions.
        store(kLong);
        store(static_cast<std::uint32_t>(token.flags));
        store(static_cast<std::uint32_t>(token.start));
        store(static_cast<std::uint32_t>(token.end));
        store(static_cast<std::uint32_t>(token.text.size()));
    }
    packed_.append(token.text);
    // Updated after both forms, because the next short header counts its step from here.
    last_start_ = token.start;
    ++count_;
}

// The text itself is not kept; its size and hash stand in for it when are_of compares.
void Fts5Tokens::set_text(std::string_view text) {
    text_size_ = text.size();
    text_hash_ = std::hash<std::string_view>{}(text);
}

bool Fts5Tokens::are_of(std::string_view text) const {
    return text.size() == text_size_ && std::hash<std::string_view>{}(text) == text_hash_;
}

SqlResult<Fts5TokenSource> Fts5TokenSource::open(const char* name,
                                                 const std::vector<std::string>& arguments) {
    auto conn = Connection::open(":memory:");
    if (!conn) {
        return std::unexpected(conn.error());
    }
    auto api = fts5_api_of(*conn);
    if (!api) {
        return std::unexpected(api.error());
    }
    Fts5TokenSource source;
    source.conn_ = std::move(*conn);
    void* user_data = nullptr;
    if (int rc = (*api)->xFindTokenizer(*api, name, &user_data, &source.api_); rc != SQLITE_OK) {
        return std::unexpected(SqliteError{rc, std::string("no such tokenizer: ") + name});
    }
    std::vector<const char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    if (int rc = source.api_.xCreate(user_data, argv.data(), static_cast<int>(argv.size()),
                                     &source.instance_);
        rc != SQLITE_OK) {
        // Keeps the destructor of `source` from passing a tokenizer that was never made to
        // xDelete.
        source.instance_ = nullptr;
        return std::unexpected(SqliteError{rc, std::string("cannot make tokenizer ") + name});
    }
    return source;
}

Fts5TokenSource::Fts5TokenSource(Fts5TokenSource&& other) noexcept
    : conn_(std::move(other.conn_)), api_(other.api_),
      instance_(std::exchange(other.instance_, nullptr)) {}

Fts5TokenSource& Fts5TokenSource::operator=(Fts5TokenSource&& other) noexcept {
    if (this != &other) {
        // The old tokenizer has to be deleted before its connection is replaced.
        close();
        conn_ = std::move(other.conn_);
        api_ = other.api_;
        instance_ = std::exchange(other.instance_, nullptr);
    }
    return *this;
}

// The body runs before the members are destroyed, so the tokenizer goes before conn_.
Fts5TokenSource::~Fts5TokenSource() {
    close();
}

void Fts5TokenSource::close() {
    if (instance_ != nullptr) {
        api_.xDelete(instance_);
        instance_ = nullptr;
    }
}

SqlResult<Fts5Tokens> Fts5TokenSource::tokenize(std::string_view text) {
    // FTS5 takes sizes and offsets as int.
    if (text.size() > std::size_t(std::numeric_limits<int>::max())) {
        return std::unexpected(SqliteError{SQLITE_TOOBIG, "text too long to tokenize"});
    }
    Fts5Tokens out;
    auto emit = [](void* data, int flags, const char* token, int size, int start, int end) -> int {
        try {
            static_cast<Fts5Tokens*>(data)->append(
                {flags, std::string_view(token, std::size_t(size)), start, end});
        } catch (const std::bad_alloc&) {
            return SQLITE_NOMEM;
        }
        return SQLITE_OK;
    };
    try {
        out.reserve_for(text.size());
    } catch (const std::bad_alloc&) {
        return std::unexpected(SqliteError{SQLITE_NOMEM, "out of memory"});
    }
    // The same flag that replay_tokenize requires, so the tokens are those a document write would
    // get.
    int rc = api_.xTokenize(instance_, &out, FTS5_TOKENIZE_DOCUMENT, text.data(),
                            static_cast<int>(text.size()), emit);
    if (rc != SQLITE_OK) {
        return std::unexpected(SqliteError{rc, "tokenizing failed"});
    }
    // Set only after a full run; on failure the partial list is dropped.
    out.set_text(text);
    return out;
}

SqlResult<void> enable_token_replay(Connection& conn, const char* name) {
    auto api = fts5_api_of(conn);
    if (!api) {
        return std::unexpected(api.error());
    }
    auto module = std::make_unique<ReplayModule>();
    // Looked up before the wrapper is registered under the same name; afterwards the lookup would
    // find the wrapper itself.
    if (int rc = (*api)->xFindTokenizer(*api, name, &module->user_data, &module->api);
        rc != SQLITE_OK) {
        return std::unexpected(SqliteError{rc, std::string("no such tokenizer: ") + name});
    }
    fts5_tokenizer replaying{replay_create, replay_delete, replay_tokenize};
    // The newest tokenizer of a name is the one FTS5 finds; FTS5 owns the
    // module from here and frees it with the connection.
    if (int rc =
            (*api)->xCreateTokenizer(*api, name, module.get(), &replaying,
                                     [](void* data) { delete static_cast<ReplayModule*>(data); });
        rc != SQLITE_OK) {
        return std::unexpected(conn.error(rc));
    }
    module.release();
    return {};
}

Fts5TokenReplay::Fts5TokenReplay(std::string_view arguments,
                                 std::span<const Fts5Tokens* const> columns)
    : arguments_(arguments), columns_(columns), outer_(current_replay) {
    current_replay = this;
}

// Replays nest, so they must end in reverse order and on the thread that made them.
Fts5TokenReplay::~Fts5TokenReplay() {
    current_replay = outer_;
}

const Fts5Tokens* Fts5TokenReplay::take(std::string_view arguments, std::string_view text) {
    Fts5TokenReplay* replay = current_replay;
    if (replay == nullptr || replay->next_ >= replay->columns_.size() ||
        replay->arguments_ != arguments) {
        return nullptr;
    }
    // The slot is used up even when it is null or its text differs, which keeps later calls in
    // step with their columns: with {A, null, C}, the first call gets A, the second runs the real
    // tokenizer and the third gets C. Calls with other arguments return earlier and use up no
    // slot.
    const Fts5Tokens* tokens = replay->columns_[replay->next_++];
    if (tokens == nullptr || !tokens->are_of(text)) {
        return nullptr;
    }
    // Counts only the lists handed out, not the slots passed over.
    ++replay->replayed_;
    return tokens;
}

} // namespace quillet::db
