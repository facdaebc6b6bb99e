// Queries of a workspace index: full-text search over a seeded index of
// 10,000 notes, quick open over 10,000 and 50,000 paths, and fuzzy ranking
// of a list of 5,000 labels. Search and quick open report the median (p50) and p95 of
// single calls besides the mean. The yardstick of search: the same notes, one
// row each, in a bare FTS5 table, searched for the same words the plain way
// (BM_SearchShapeAgainstPlain, at 10,000 and 50,000 notes, the two searches
// alternately).
#include "index/fts.h"
#include "index/fuzzy.h"
#include "index/index.h"
#include "index/quick_open.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillet;

// Deterministic pseudo-random numbers, so every run seeds the same index.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// A vocabulary of made-up words drawn with Zipf frequencies, like prose: a
// few words are everywhere, most are rare.
class Words {
public:
    explicit Words(std::size_t count) {
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo",
                                                "pe", "da", "fi", "go", "hu", "je", "zo", "ba"};
        Lcg rng;
        for (std::size_t i = 0; i < count; ++i) {
            std::string w;
            std::size_t n = 2 + rng.below(3);
            for (std::size_t k = 0; k < n; ++k) {
                w += syllables[rng.below(16)];
            }
            words_.push_back(w + std::to_string(i % 7));
        }
        double total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            total += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(total);
        }
        for (double& c : cumulative_) {
            c /= total;
        }
    }
    const std::string& pick(Lcg& rng) const {
        double u = static_cast<double>(rng.next() % 1'000'000) / 1'000'000.0;
        auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u);
        return words_[static_cast<std::size_t>(std::min<std::ptrdiff_t>(
            it - cumulative_.begin(), static_cast<std::ptrdiff_t>(words_.size()) - 1))];
    }
    const std::string& at(std::size_t rank) const { return words_[rank]; }

private:
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

std::string note_path(std::size_t i, const Words& words) {
    return "area" + std::to_string(i % 12) + "/topic" + std::to_string(i % 97) + "/" +
           words.at(100 + i % 3000) + "-" + words.at(50 + (i * 7) % 2000) + "-" +
           std::to_string(i) + ".md";
}

// A workspace index in a temporary folder, filled through its real schema:
// `count` notes (10,000 unless asked) of three sections (about 60 words each)
// with tags. Beside it, `plain`: a bare FTS5 table of the same notes, one row
// each (path, and the text of its sections with their headings). One per size.
class SeededIndex {
public:
    static SeededIndex& get(std::size_t count = 10'000) {
        static std::map<std::size_t, std::unique_ptr<SeededIndex>> made;
        auto& slot = made[count];
        if (!slot) {
            slot.reset(new SeededIndex(count));
        }
        return *slot;
    }
    std::shared_ptr<index::Index> index;
    db::Connection plain;
    Words words{8000};
    std::vector<std::string> paths;

    ~SeededIndex() {
        index.reset();
        plain = db::Connection();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    explicit SeededIndex(std::size_t count) : count_(count) {
        std::string pattern = (fs::temp_directory_path() / "quillet-search-bench-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        auto opened = index::Index::open(root_, false);
        if (!opened) {
            std::abort();
        }
        index = *opened;
        auto seeded = index->with_connection([&](db::Connection& conn) {
            return seed(conn) ? std::expected<void, IndexError>{}
                              : std::unexpected(IndexError::Message{"seeding failed"});
        });
        if (!seeded) {
            std::abort();
        }
        auto plain_conn = db::Connection::open((root_ / "plain.db").string());
        if (!plain_conn || !plain_conn->exec("CREATE VIRTUAL TABLE notes USING fts5(path, body, "
                                             "tokenize = 'porter unicode61')")) {
            std::abort();
        }
        plain = std::move(*plain_conn);
        auto insert = plain.prepare("INSERT INTO notes(path, body) VALUES (?1, ?2)");
        bool ok = insert && plain.exec("BEGIN");
        for (std::size_t i = 0; ok && i < notes_.size(); ++i) {
            insert->reset();
            ok = insert->bind_all(paths[i], notes_[i]) && insert->execute();
        }
        if (!ok || !plain.exec("COMMIT")) {
            std::abort();
        }
        notes_.clear();
    }

    bool seed(db::Connection& conn) {
        Lcg rng;
        if (!conn.exec("BEGIN")) {
            return false;
        }
        auto file = conn.prepare("INSERT INTO files (path, mtime, size, last_indexed, name_lower) "
                                 "VALUES (?1, ?2, 100, 0, ?3)");
        auto section = conn.prepare(
            "INSERT INTO fts (path, heading, body, offset_utf16) VALUES (?1, ?2, ?3, ?4)");
        auto tag = conn.prepare("INSERT OR IGNORE INTO tags (file_id, tag) VALUES (?1, ?2)");
        if (!file || !section || !tag) {
            return false;
        }
        for (std::size_t i = 0; i < count_; ++i) {
            std::string path = note_path(i, words);
            paths.push_back(path);
            std::string& note = notes_.emplace_back();
            file->reset();
            if (!file->bind_all(path, static_cast<std::int64_t>(rng.below(1'000'000)),
                                fs::path(path).stem().string()) ||
                !file->execute()) {
                return false;
            }
            std::int64_t id = conn.last_insert_rowid();
            std::int64_t offset = 0;
            for (int s = 0; s < 3; ++s) {
                std::string heading = s == 0 ? "" : words.pick(rng) + " " + words.pick(rng);
                std::string body;
                for (int w = 0; w < 60; ++w) {
                    body += words.pick(rng);
                    body += (w % 12 == 11) ? ". " : " ";
                }
                note += s == 0 ? "" : "## " + heading + "\n\n";
                note += body + "\n\n";
                section->reset();
                if (!section->bind_all(path, heading, body, offset) || !section->execute()) {
                    return false;
                }
                offset += static_cast<std::int64_t>(body.size());
            }
            for (int t = 0; t < 2; ++t) {
                tag->reset();
                if (!tag->bind_all(id, "tag" + std::to_string(rng.below(200))) || !tag->execute()) {
                    return false;
                }
            }
        }
        return conn.exec("COMMIT").has_value();
    }

    fs::path root_;
    std::size_t count_;
    std::vector<std::string> notes_; // the notes' text until `plain` holds it
};

// The calling thread's processor time in microseconds: unlike the clock, it
// leaves out the time a busy machine keeps the thread waiting.
double thread_cpu_micros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros,
                        const std::string& prefix = "") {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1,
                               static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    };
    state.counters[prefix + "p50_ms"] = at(0.50) / 1000.0;
    state.counters[prefix + "p95_ms"] = at(0.95) / 1000.0;
}

// Search terms from the most common word down to rare ones, and two-word
// searches; each iteration runs one of them, first page of 50.
void BM_Search(benchmark::State& state) {
    auto& seeded = SeededIndex::get();
    std::vector<std::string> queries;
    for (std::size_t rank : {0, 3, 10, 30, 100, 300, 1000, 3000}) {
        queries.push_back(seeded.words.at(rank));
    }
    for (std::size_t rank : {2, 20, 200}) {
        queries.push_back(seeded.words.at(rank) + " " + seeded.words.at(rank + 5));
    }
    std::vector<double> micros;
    std::size_t hits = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& q = queries[k++ % queries.size()];
        auto start = std::chrono::steady_clock::now();
        auto page = seeded.index->with_connection(
            [&](db::Connection& c) { return index::fts::search(c, q, 50, std::nullopt); });
        auto end = std::chrono::steady_clock::now();
        if (!page) {
            state.SkipWithError("search failed");
            break;
        }
        hits += page->hits.size();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    benchmark::DoNotOptimize(hits);
    report_percentiles(state, micros);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// One term by its rank in the vocabulary: rank 0 is in nearly every
// section, rank 3000 in a handful; the cost grows with the number of matches,
// which are all ranked before the first page is cut.
void BM_SearchTerm(benchmark::State& state) {
    auto& seeded = SeededIndex::get();
    const std::string q = seeded.words.at(static_cast<std::size_t>(state.range(0)));
    std::size_t matches = 0;
    for (auto _ : state) {
        auto page = seeded.index->with_connection(
            [&](db::Connection& c) { return index::fts::search(c, q, 50, std::nullopt); });
        benchmark::DoNotOptimize(page);
    }
    auto count = seeded.index->with_connection(
        [&](db::Connection& c) -> std::expected<std::int64_t, IndexError> {
            auto stmt = c.prepare("SELECT count(*) FROM fts WHERE fts MATCH ?1");
            if (!stmt || !stmt->bind(1, "\"" + q + "\"") || !stmt->step()) {
                return std::unexpected(IndexError::Message{"count failed"});
            }
            return stmt->int64_value(0);
        });
    matches = count ? static_cast<std::size_t>(*count) : 0;
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_SearchTerm)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

// Later pages cost what the first costs: page 4 of the most common word.
void BM_SearchLaterPage(benchmark::State& state) {
    auto& seeded = SeededIndex::get();
    const std::string q = seeded.words.at(0);
    auto cursor = std::optional<index::fts::SearchCursor>{};
    for (int p = 0; p < 3; ++p) {
        auto page = seeded.index->with_connection(
            [&](db::Connection& c) { return index::fts::search(c, q, 50, cursor); });
        cursor = page ? page->next : std::nullopt;
    }
    for (auto _ : state) {
        auto page = seeded.index->with_connection(
            [&](db::Connection& c) { return index::fts::search(c, q, 50, cursor); });
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_SearchLaterPage)->Unit(benchmark::kMillisecond);

// The shapes of a search, as a user types them into ours and as FTS5's own
// syntax puts them for the bare table: one common word, two words of middle
// frequency, one rare word, two words as a phrase, and a word's first
// letters followed by "*". Ours has no prefix search: it takes the letters
// as a word, and so does the bare table's query, quoted the same way, so
// that both sides look for the same thing.
struct Shape {
    const char* name;
    std::string ours;
    std::string plain;
};

Shape shape(const SeededIndex& seeded, std::int64_t which) {
    const Words& w = seeded.words;
    auto quoted = [](const std::string& word) { return "\"" + word + "\""; };
    switch (which) {
    case 0:
        return {"common", w.at(0), quoted(w.at(0))};
    case 1:
        return {"two terms", w.at(20) + " " + w.at(25), quoted(w.at(20)) + " " + quoted(w.at(25))};
    case 2:
        return {"rare", w.at(3000), quoted(w.at(3000))};
    case 3:
        return {"phrase", w.at(0) + "-" + w.at(1), quoted(w.at(0) + " " + w.at(1))};
    default:
        return {"prefix", w.at(1).substr(0, 4) + "*", quoted(w.at(1).substr(0, 4) + "*")};
    }
}

// The shape's first page of 50 from ours, then the same search the plain
// way (FTS5's own rank, bm25, and snippet, first 50 rows of the bare
// table), alternately in every iteration, so that both meet the same load.
// The time is ours; `plain_ms` the bare table's, `ratio` ours over it.
// Arguments: the shape (above), the number of notes.
void BM_SearchShapeAgainstPlain(benchmark::State& state) {
    auto& seeded = SeededIndex::get(static_cast<std::size_t>(state.range(1)));
    const Shape s = shape(seeded, state.range(0));
    auto stmt = seeded.plain.prepare(
        "SELECT path, snippet(notes, 1, '', '', '…', 12) FROM notes WHERE notes MATCH ?1 "
        "ORDER BY rank LIMIT 50");
    if (!stmt || !stmt->bind(1, s.plain)) {
        state.SkipWithError("could not prepare");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double ours_total = 0;
    double plain_total = 0;
    std::size_t hits = 0;
    std::size_t plain_hits = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto page = seeded.index->with_connection(
            [&](db::Connection& c) { return index::fts::search(c, s.ours, 50, std::nullopt); });
        auto middle = Clock::now();
        if (!page) {
            state.SkipWithError("search failed");
            break;
        }
        hits = page->hits.size();
        stmt->reset();
        plain_hits = 0;
        std::size_t bytes = 0;
        for (;;) {
            auto row = stmt->step();
            if (!row) {
                state.SkipWithError("plain search failed");
                return;
            }
            if (!*row) {
                break;
            }
            ++plain_hits;
            bytes += stmt->bytes(0).size() + stmt->bytes(1).size();
        }
        benchmark::DoNotOptimize(bytes);
        auto end = Clock::now();
        const double ours = std::chrono::duration<double>(middle - start).count();
        const double plain = std::chrono::duration<double>(end - middle).count();
        ours_total += ours;
        plain_total += plain;
        state.SetIterationTime(ours);
    }
    if (plain_total > 0) {
        state.counters["plain_ms"] =
            benchmark::Counter(plain_total * 1e3 / double(state.iterations()));
        state.counters["ratio"] = ours_total / plain_total;
    }
    state.SetLabel(std::string(s.name) + ", " + std::to_string(hits) + " hits, plain " +
                   std::to_string(plain_hits));
}

void shape_args(benchmark::internal::Benchmark* b) {
    for (std::int64_t notes : {10'000, 50'000}) {
        for (std::int64_t which = 0; which < 5; ++which) {
            b->Args({which, notes});
        }
    }
}
BENCHMARK(BM_SearchShapeAgainstPlain)
    ->Apply(shape_args)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An index holding only the files' rows of `count` notes, for quick open at
// sizes whose full text would take long to seed; one per size.
class PathIndex {
public:
    static PathIndex& get(std::size_t count) {
        static std::map<std::size_t, std::unique_ptr<PathIndex>> made;
        auto& slot = made[count];
        if (!slot) {
            slot.reset(new PathIndex(count));
        }
        return *slot;
    }
    std::shared_ptr<index::Index> index;
    std::vector<std::string> paths;

    ~PathIndex() {
        index.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    explicit PathIndex(std::size_t count) {
        std::string pattern = (fs::temp_directory_path() / "quillet-paths-bench-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        auto opened = index::Index::open(root_, false);
        if (!opened) {
            std::abort();
        }
        index = *opened;
        const Words words(8000); // the vocabulary of SeededIndex
        auto seeded = index->with_connection([&](db::Connection& conn) {
            Lcg rng;
            auto file = conn.prepare("INSERT INTO files (path, mtime, size, last_indexed, "
                                     "name_lower) VALUES (?1, ?2, 100, 0, ?3)");
            bool ok = file && conn.exec("BEGIN");
            for (std::size_t i = 0; ok && i < count; ++i) {
                paths.push_back(note_path(i, words));
                file->reset();
                ok = file->bind_all(paths.back(), static_cast<std::int64_t>(rng.below(1'000'000)),
                                    fs::path(paths.back()).stem().string()) &&
                     file->execute();
            }
            ok = ok && conn.exec("COMMIT");
            return ok ? std::expected<void, IndexError>{}
                      : std::unexpected(IndexError::Message{"seeding failed"});
        });
        if (!seeded) {
            std::abort();
        }
    }

    fs::path root_;
};

// Quick open over the indexed paths (the argument: how many) with typical
// short queries and a list of 20 recent files; every query is a fresh one.
void BM_QuickOpen(benchmark::State& state) {
    auto& seeded = PathIndex::get(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> queries = {"a", "plan", "ar3/top", "kalo", "md", "zzq"};
    std::vector<std::string> recent(seeded.paths.begin(), seeded.paths.begin() + 20);
    std::vector<double> micros;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& q = queries[k++ % queries.size()];
        auto start = std::chrono::steady_clock::now();
        auto hits = seeded.index->quick_open(q, recent, 50);
        auto end = std::chrono::steady_clock::now();
        if (!hits) {
            state.SkipWithError("quick open failed");
            break;
        }
        benchmark::DoNotOptimize(hits);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report_percentiles(state, micros);
}
BENCHMARK(BM_QuickOpen)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Keystrokes as typed into quick open: "meeting 12", "kalo", "area7/to"
// typed a character at a time and deleted again; the first keystroke of
// each word ranks every path.
void BM_QuickOpenTyping(benchmark::State& state) {
    auto& seeded = PathIndex::get(static_cast<std::size_t>(state.range(0)));
    std::vector<std::string> typed;
    for (std::string word : {"meeting 12", "kalo", "area7/to"}) {
        for (std::size_t n = 1; n <= word.size(); ++n) {
            typed.push_back(word.substr(0, n));
        }
        for (std::size_t n = word.size() - 1; n >= 1; --n) {
            typed.push_back(word.substr(0, n));
        }
    }
    std::vector<std::string> recent(seeded.paths.begin(), seeded.paths.begin() + 20);
    std::vector<double> micros;
    std::vector<double> cpu_micros;
    std::vector<double> one_char_cpu_micros;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& q = typed[k++ % typed.size()];
        const double cpu_start = thread_cpu_micros();
        auto start = std::chrono::steady_clock::now();
        auto hits = seeded.index->quick_open(q, recent, 50);
        auto end = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_micros() - cpu_start;
        if (!hits) {
            state.SkipWithError("quick open failed");
            break;
        }
        benchmark::DoNotOptimize(hits);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        cpu_micros.push_back(cpu);
        if (q.size() == 1) {
            one_char_cpu_micros.push_back(cpu);
        }
    }
    report_percentiles(state, micros);
    report_percentiles(state, cpu_micros, "cpu_");
    report_percentiles(state, one_char_cpu_micros, "one_char_cpu_");
}
BENCHMARK(BM_QuickOpenTyping)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Each query alone: "a" and "md" match nearly every path, "zzq" none.
void BM_QuickOpenQuery(benchmark::State& state) {
    auto& seeded = SeededIndex::get();
    const std::vector<std::string> queries = {"a", "plan", "ar3/top", "kalo", "md", "zzq"};
    const std::string& q = queries[static_cast<std::size_t>(state.range(0))];
    std::vector<std::string> recent(seeded.paths.begin(), seeded.paths.begin() + 20);
    std::size_t matched = 0;
    for (auto _ : state) {
        auto hits = seeded.index->with_connection(
            [&](db::Connection& c) { return index::quick_open::quick_open(c, q, recent, 50); });
        matched = hits ? hits->size() : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("\"" + q + "\", " + std::to_string(matched) + " hits");
}
BENCHMARK(BM_QuickOpenQuery)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_QuickOpenEmptyQuery(benchmark::State& state) {
    auto& seeded = SeededIndex::get();
    std::vector<std::string> recent(seeded.paths.begin(), seeded.paths.begin() + 20);
    for (auto _ : state) {
        auto hits = seeded.index->with_connection(
            [&](db::Connection& c) { return index::quick_open::quick_open(c, "", recent, 50); });
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_QuickOpenEmptyQuery)->Unit(benchmark::kMillisecond);

// Ranking a command-palette sized list; the argument is the number of items
// (5,000 is the goal's size, the others show how the cost grows).
void BM_FuzzyRank(benchmark::State& state) {
    Words words(4000);
    Lcg rng;
    std::vector<index::quick_open::FuzzyItem> items;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        std::string label = words.pick(rng) + ": " + words.pick(rng) + " " + words.pick(rng);
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
        items.push_back({"cmd." + std::to_string(i), label});
    }
    const std::vector<std::string> queries = {"ka", "lomi", "sa: ti", "zzq"};
    std::size_t k = 0;
    for (auto _ : state) {
        auto hits = index::quick_open::fuzzy_rank(items, queries[k++ % queries.size()]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FuzzyRank)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
