/*
 * Turns a rename journal into bytes and back, and finds and writes journal files in a folder.
 * Encoder and decoder go through the fields in one fixed order, with no field names in the bytes,
 * so a change to one side needs the same change in the other. The pid stands both in the file's
 * name and in its contents: the search for orphans goes by the name alone and opens no journal.
 */
#include "index/refactor/journal.h"

#include "document/save.h"

#include <algorithm>
#include <charconv>

namespace quillet::index::refactor {

namespace {

namespace fs = std::filesystem;

// The first bytes of each journal; decoding refuses input that starts otherwise, so a changed
// field layout needs a changed line here.
constexpr std::string_view kForm = "quillet rename journal 1\n";
constexpr std::string_view kPrefix = "rename-journal-";

// Appends each field as length, colon, bytes and newline: "a b" becomes "3:a b\n", and the number
// 42 becomes "2:42\n". Nothing is escaped, since the length tells where the value ends.
class Writer {
public:
    void text(std::string_view value) {
        out_ += std::to_string(value.size());
        out_ += ':';
        out_ += value;
        out_ += '\n';
    }
    void number(std::int64_t value) { text(std::to_string(value)); }
    std::string take() { return std::move(out_); }

private:
    std::string out_{kForm};
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    // The first colon always ends the length, so colons and newlines inside the value do no harm.
    // For "3:a b\n" the colon is at 1, the value takes bytes 2 to 4, the newline is at 5 and six
    // bytes are consumed. On failure nothing is consumed.
    std::optional<std::string> text() {
        const std::size_t colon = rest_.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t length = 0;
        const auto [end, err] = std::from_chars(rest_.data(), rest_.data() + colon, length);
        // The size test comes before the look at the closing newline, which keeps that index
        // inside the bytes: "5:ab\n" has three bytes after the colon where six are needed, so it
        // gives none.
        if (err != std::errc{} || end != rest_.data() + colon ||
            rest_.size() - colon - 1 < length + 1 || rest_[colon + 1 + length] != '\n') {
            return std::nullopt;
        }
        std::string value(rest_.substr(colon + 1, length));
        rest_.remove_prefix(colon + 2 + length);
        return value;
    }
    std::optional<std::int64_t> number() {
        auto value = text();
        std::int64_t n = 0;
        if (!value) {
            return std::nullopt;
        }
        const auto [end, err] = std::from_chars(value->data(), value->data() + value->size(), n);
        // The digits must fill the whole field, so "12x" is refused rather than read as 12.
        if (value->empty() || err != std::errc{} || end != value->data() + value->size()) {
            return std::nullopt;
        }
        return n;
    }
    bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

} // namespace

std::string encode_journal(const RenameJournal& journal) {
    Writer w;
    w.number(journal.pid);
    w.number(static_cast<std::int64_t>(journal.plan.moves.size()));
    for (const PathMove& move : journal.plan.moves) {
        w.text(move.old_path);
        w.text(move.new_path);
    }
    w.number(static_cast<std::int64_t>(journal.plan.file_edits.size()));
    for (std::size_t i = 0; i < journal.plan.file_edits.size(); ++i) {
        const FileEdit& edit = journal.plan.file_edits[i];
        w.text(edit.path);
        w.number(edit.stamp.mtime);
        w.number(edit.stamp.size);
        // A `skipped` shorter than the edits counts as false for the rest, so decoding yields one
        // flag for each edit.
        w.number(i < journal.skipped.size() && journal.skipped[i] ? 1 : 0);
        w.number(static_cast<std::int64_t>(edit.replacements.size()));
        for (const TextReplacement& r : edit.replacements) {
            w.number(static_cast<std::int64_t>(r.start));
            w.number(static_cast<std::int64_t>(r.end));
            w.text(r.text);
        }
    }
    return w.take();
}

std::optional<RenameJournal> decode_journal(std::string_view bytes) {
    if (!bytes.starts_with(kForm)) {
        return std::nullopt;
    }
    Reader r(bytes.substr(kForm.size()));
    RenameJournal journal;
    // A count no larger than the bytes left could hold.
    auto count = [&]() -> std::optional<std::size_t> {
        auto n = r.number();
        if (!n || *n < 0 || static_cast<std::uint64_t>(*n) > bytes.size()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(*n);
    };
    auto pid = r.number();
    auto moves = count();
    if (!pid || !moves) {
        return std::nullopt;
    }
    journal.pid = *pid;
    for (std::size_t i = 0; i < *moves; ++i) {
        // The reads are separate statements because their order decides which field is which.
        auto from = r.text();
        auto to = r.text();
        if (!from || !to) {
            return std::nullopt;
        }
        journal.plan.moves.push_back(PathMove{std::move(*from), std::move(*to)});
    }
    auto edits = count();
    if (!edits) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < *edits; ++i) {
        FileEdit edit;
        auto path = r.text();
        // Time and size may be negative: the stamp of an open text's edit is -1 for both and must
        // survive the round trip.
        auto mtime = r.number();
        auto size = r.number();
        auto skipped = r.number();
        auto replacements = count();
        if (!path || !mtime || !size || !skipped || !replacements) {
            return std::nullopt;
        }
        edit.path = std::move(*path);
        edit.stamp = FileStamp{*mtime, *size};
        for (std::size_t k = 0; k < *replacements; ++k) {
            auto start = r.number();
            auto end = r.number();
            auto text = r.text();
            // An empty range (start equal to end) passes, as a pure insertion has one.
            if (!start || !end || !text || *start < 0 || *end < *start) {
                return std::nullopt;
            }
            edit.replacements.push_back(TextReplacement{static_cast<std::uint64_t>(*start),
                                                        static_cast<std::uint64_t>(*end),
                                                        std::move(*text)});
        }
        journal.plan.file_edits.push_back(std::move(edit));
        journal.skipped.push_back(*skipped != 0);
    }
    // Bytes left after the last edit mean that the counts and the contents disagree, so the whole
    // journal is refused.
    if (!r.at_end()) {
        return std::nullopt;
    }
    return journal;
}

fs::path journal_path(const fs::path& folder, std::int64_t pid) {
    return folder / (std::string(kPrefix) + std::to_string(pid));
}

std::vector<fs::path> orphaned_journals(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the search
    // with what was found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(kPrefix)) {
            continue;
        }
        std::int64_t pid = 0;
        const char* first = name.data() + kPrefix.size();
        const char* last = name.data() + name.size();
        const auto [stop, err] = std::from_chars(first, last, pid);
        // The rest of the name must be a number and nothing else, which passes over names with a
        // further suffix. A journal whose process still runs is left out, as its rename may be
        // under way.
        if (first == last || err != std::errc{} || stop != last ||
            document::save::process_running(pid)) {
            continue;
        }
        found.push_back(it->path());
    }
    // The order is that of the text, not of the numbers: pid 10 comes before pid 9.
    std::sort(found.begin(), found.end());
    return found;
}

// The name depends on the pid alone, so a second journal of the same process in this folder
// replaces the first.
std::expected<void, DocumentError> write_journal(const fs::path& folder,
                                                 const RenameJournal& journal) {
    const std::filesystem::path roots[] = {folder};
    return document::save::write_atomically(journal_path(folder, journal.pid),
                                            encode_journal(journal), roots);
}

} // namespace quillet::index::refactor
