#include "settings/RecoveryStore.h"

#include "client/protocols.h"
#include "client/proxies.h"
#include "support/FilePaths.h"
#include "support/FreedMemory.h"
#include "support/Log.h"
#include "support/UserMessage.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace quillet::app {
namespace {

// The buffer's text after its first line, and the file that line names;
// none for a buffer that does not start with a local file's URL.
struct Parsed {
    BufferSource source;
    std::string text;
};

template <class Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value)
                                                                    : std::nullopt;
}

// "<modified> <size>", as head() writes it.
std::optional<FileVersion> parseVersion(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const auto modified = number<std::int64_t>(text.substr(0, space));
    const auto size = number<std::uint64_t>(text.substr(space + 1));
    if (!modified || !size) {
        return std::nullopt;
    }
    return FileVersion{*modified, *size};
}

// The names a buffer's first line gives the forms, in the enums' order.
constexpr std::array<std::string_view, 4> encodingNames{"utf8", "utf8-bom", "utf16le", "utf16be"};
constexpr std::array<std::string_view, 3> lineEndingNames{"lf", "crlf", "cr"};
constexpr std::string_view formKey = "form=";

template <class Enum, std::size_t N>
std::optional<Enum> named(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::ranges::find(names, name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return Enum(std::distance(names.begin(), found) + 1);
}

template <class Enum, std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, Enum value) {
    const auto index = std::size_t(value) - 1;
    return index < N ? names[index] : names[0];
}

// "form=<encoding>/<line ending>", as head() writes it.
std::optional<FileForm> parseForm(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (!text.starts_with(formKey) || slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto encoding = named<api::FfiDocumentEncoding>(
        encodingNames, text.substr(formKey.size(), slash - formKey.size()));
    const auto lineEnding = named<api::FfiLineEnding>(lineEndingNames, text.substr(slash + 1));
    if (!encoding || !lineEnding) {
        return std::nullopt;
    }
    return FileForm{*encoding, *lineEnding};
}

std::optional<Parsed> parse(std::string buffer) {
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string_view line(buffer.data(), end);
    // A URL is percent-encoded: the first space ends it.
    const std::size_t space = line.find(' ');
    const std::string_view encoded = line.substr(0, space);
    const QUrl url =
        QUrl::fromEncoded(QByteArray(encoded.data(), qsizetype(encoded.size())), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
        return std::nullopt;
    }
    Parsed parsed{.source = {url.toLocalFile(), std::nullopt}, .text = {}};
    if (space != std::string_view::npos) {
        line.remove_prefix(space + 1);
        // The form comes last; a buffer of an earlier version has none.
        if (const std::size_t form = line.rfind(formKey);
            form != std::string_view::npos && (form == 0 || line[form - 1] == ' ')) {
            parsed.source.form = parseForm(line.substr(form));
            line = line.substr(0, form == 0 ? 0 : form - 1);
        }
        if (!line.empty()) {
            parsed.source.readFrom = parseVersion(line);
        }
    }
    buffer.erase(0, end + 1);
    parsed.text = std::move(buffer);
    return parsed;
}

std::string head(const BufferSource& source) {
    std::string line = QUrl::fromLocalFile(source.path).toEncoded().toStdString();
    if (source.readFrom) {
        line += ' ' + std::to_string(source.readFrom->modified) + ' ' +
                std::to_string(source.readFrom->size);
    }
    if (source.form) {
        line += ' ';
        line += formKey;
        line += nameOf(encodingNames, source.form->encoding);
        line += '/';
        line += nameOf(lineEndingNames, source.form->lineEnding);
    }
    line.push_back('\n');
    return line;
}

constexpr std::chrono::seconds trimInterval{30};

} // namespace

std::optional<FileVersion> FileVersion::of(const QString& path) {
    const std::filesystem::path file(path.toStdString());
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    // On the system clock, as a tab's file stamp reads it: the file clock's
    // epoch is another.
    const auto since1970 = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    return FileVersion{std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count(),
                       size};
}

// One thread that runs the store's writes in the order they were asked for.
struct FfiRecoveryStore::Writer {
    // A save until its turn comes (its text is read then); `pending` is
    // false once it ran or gave way to a discard.
    struct Save {
        BufferSource source;
        std::shared_ptr<api::FfiDocumentProtocol> document;
        bool pending = true;
    };

    std::mutex mutex;
    // Signalled when a task arrives, one finishes or the writer is to stop.
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    // Saves queued and not started, by id: a newer save replaces its own.
    QHash<QString, std::shared_ptr<Save>> unstarted;
    SaveReport report;
    // The ids whose last save failed.
    QSet<QString> failed;
    // When freed memory may next be handed back (the writer's own).
    std::chrono::steady_clock::time_point nextTrim;
    bool busy = false;
    bool stopping = false;
    std::thread thread{[this] { run(); }};

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) {
                return;
            }
            const std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            busy = true;
            lock.unlock();
            task();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    // With the mutex held.
    void post(std::function<void()> task) {
        tasks.push_back(std::move(task));
        changed.notify_all();
    }

    // The save's document and file, taken once; none when it gave way.
    std::optional<Save> take(const QString& id, const std::shared_ptr<Save>& save) {
        const std::lock_guard lock(mutex);
        if (!save->pending) {
            return std::nullopt;
        }
        save->pending = false;
        if (unstarted.value(id) == save) {
            unstarted.remove(id);
        }
        return Save{save->source, std::move(save->document), false};
    }
};

FfiRecoveryStore::FfiRecoveryStore(std::shared_ptr<api::FfiRecoveryProtocol> recovery,
                                   const QString& lockFolder)
    : m_recovery(std::move(recovery)), m_owner(lockFolder), m_writer(std::make_unique<Writer>()) {}

FfiRecoveryStore::~FfiRecoveryStore() {
    {
        const std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
        m_writer->changed.notify_all();
    }
    m_writer->thread.join();
}

QList<RecoveredBuffer> FfiRecoveryStore::list() {
    QList<RecoveredBuffer> buffers;
    std::vector<api::FfiRecoveryBuffer> stored;
    try {
        stored = m_recovery->list();
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"recovery list", error);
        return buffers;
    }
    for (const api::FfiRecoveryBuffer& buffer : stored) {
        // The file's name is on the first line; the buffers are few, left
        // only by a program that ended without asking.
        const QString id = QString::fromStdString(buffer.id);
        std::optional<Parsed> parsed;
        try {
            parsed = parse(m_recovery->load(buffer.id));
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery load", error);
        }
        if (parsed) {
            buffers.append(RecoveredBuffer{.id = id,
                                           .path = parsed->source.path,
                                           .savedAt = buffer.savedAt,
                                           .readFrom = parsed->source.readFrom,
                                           .bytes = qint64(parsed->text.size()),
                                           .form = parsed->source.form});
        }
    }
    return buffers;
}

std::optional<std::string> FfiRecoveryStore::load(const QString& id) {
    try {
        if (std::optional<Parsed> parsed = parse(m_recovery->load(id.toStdString()))) {
            return std::move(parsed->text);
        }
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"recovery load", error);
    }
    return std::nullopt;
}

void FfiRecoveryStore::save(const QString& id, const BufferSource& source,
                            std::shared_ptr<api::FfiDocumentProtocol> document) {
    const std::lock_guard lock(m_writer->mutex);
    if (const std::shared_ptr<Writer::Save> queued = m_writer->unstarted.value(id)) {
        queued->source = source;
        queued->document = std::move(document);
        return;
    }
    auto save = std::make_shared<Writer::Save>(Writer::Save{source, std::move(document)});
    m_writer->unstarted.insert(id, save);
    m_writer->post([this, id, save] {
        std::optional<Writer::Save> taken = m_writer->take(id, save);
        if (!taken) {
            return;
        }
        const std::string line = head(taken->source);
        std::optional<QString> failure;
        try {
            // A document of the core's writes its own text: a long note's
            // text is not copied out of the core and back in.
            if (const auto* core = dynamic_cast<const api::FfiDocument*>(taken->document.get())) {
                m_recovery->saveDocument(id.toStdString(), line, *core);
            } else {
                m_recovery->save(id.toStdString(), line + taken->document->text());
            }
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery save", error);
            failure = userMessage(error);
        }
        SaveReport report;
        {
            const std::lock_guard lock(m_writer->mutex);
            report = m_writer->report;
            if (failure) {
                m_writer->failed.insert(id);
            } else {
                m_writer->failed.remove(id);
            }
        }
        if (report) {
            report(failure);
        }
        // The document goes here when its tab closed meanwhile.
        taken->document.reset();
        // Typing left freed memory behind inside the heap; a write is the
        // time to hand it back, now and then: a pass over a large heap
        // costs as much as the write, and steady typing writes every few
        // seconds.
        if (const auto now = std::chrono::steady_clock::now(); now >= m_writer->nextTrim) {
            m_writer->nextTrim = now + trimInterval;
            returnFreedMemory();
        }
    });
}

bool FfiRecoveryStore::saveNow(const QString& id, const BufferSource& source,
                               std::shared_ptr<api::FfiDocumentProtocol> document) {
    save(id, source, std::move(document));
    flush();
    const std::lock_guard lock(m_writer->mutex);
    return !m_writer->failed.contains(id);
}

void FfiRecoveryStore::discard(const QString& id) {
    const std::lock_guard lock(m_writer->mutex);
    if (const std::shared_ptr<Writer::Save> queued = m_writer->unstarted.take(id)) {
        queued->pending = false;
    }
    m_writer->post([this, id] {
        try {
            m_recovery->discard(id.toStdString());
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery discard", error);
        }
    });
}

void FfiRecoveryStore::move(const QString& id, const QString& from, const QString& to) {
    const std::lock_guard lock(m_writer->mutex);
    m_writer->post([this, id, from, to] {
        try {
            std::optional<Parsed> parsed = parse(m_recovery->load(id.toStdString()));
            if (!parsed) {
                return;
            }
            const std::optional<QString> path = movedPath(parsed->source.path, from, to);
            if (!path) {
                return;
            }
            parsed->source.path = *path;
            // One write replaces the buffer: a kill leaves the old one or
            // the new, never neither.
            m_recovery->save(id.toStdString(), head(parsed->source) + parsed->text);
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery move", error);
        }
    });
}

std::optional<QString> FfiRecoveryStore::newID() {
    if (!m_owner.take()) {
        return std::nullopt;
    }
    return m_owner.newID();
}

void FfiRecoveryStore::setSaveReport(SaveReport report) {
    const std::lock_guard lock(m_writer->mutex);
    m_writer->report = std::move(report);
}

bool FfiRecoveryStore::isHeldByAnotherCopy(const QString& id) {
    return m_owner.isHeldByAnotherCopy(id);
}

void FfiRecoveryStore::flush() {
    std::unique_lock lock(m_writer->mutex);
    m_writer->changed.wait(lock, [this] { return m_writer->tasks.empty() && !m_writer->busy; });
}

} // namespace quillet::app
