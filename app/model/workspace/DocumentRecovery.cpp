#include "workspace/DocumentRecovery.h"

#include "client/protocols.h"
#include "document/DocumentTab.h"
#include "support/PathExtension.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace quillet::app {
namespace {

// The file was written after the buffer; a file that is gone or cannot be
// read is never newer.
bool isOlderThanItsFile(const RecoveredBuffer& buffer) {
    const QFileInfo file(buffer.path);
    return file.isFile() && file.isReadable() &&
           file.lastModified().toMSecsSinceEpoch() > buffer.savedAt;
}

QString fileName(const QString& path) {
    return lastPathComponent(path).toString();
}

} // namespace

DocumentRecovery::DocumentRecovery(DocumentSession& documents, WorkspacePrompts& prompts,
                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_documents(documents), m_prompts(prompts), m_scheduler(scheduler),
      m_presentLater(scheduler, this, std::chrono::milliseconds(0), [this] { presentOffer(); }) {
    connect(&documents, &DocumentSession::tabsChanged, this, &DocumentRecovery::followTabs);
    connect(&documents, &DocumentSession::windowCloseApproved, this, &DocumentRecovery::dropAll);
    connect(&prompts, &WorkspacePrompts::lastNoticeChanged, this, [this] {
        if (!m_prompts.lastNotice() && !m_offers.isEmpty()) {
            m_presentLater.request();
        }
    });
    followTabs();
}

DocumentRecovery::~DocumentRecovery() = default;

void DocumentRecovery::setStore(std::shared_ptr<RecoveryStore> store) {
    m_store = std::move(store);
}

std::optional<QString> DocumentRecovery::bufferID(const QUuid& tabID) const {
    const auto found = m_kept.find(tabID);
    return found == m_kept.end() ? std::nullopt : found->second.bufferID;
}

bool DocumentRecovery::isWritePending(const QUuid& tabID) const {
    const auto found = m_kept.find(tabID);
    return found != m_kept.end() && found->second.write->isPending();
}

void DocumentRecovery::followTabs() {
    // A closed tab's text was saved or not wanted.
    for (auto kept = m_kept.begin(); kept != m_kept.end();) {
        if (m_documents.tab(kept->first)) {
            ++kept;
        } else {
            removeBuffer(kept->second);
            kept = m_kept.erase(kept);
        }
    }
    for (const DocumentSession::TabPointer& tab : m_documents.tabs()) {
        if (!m_kept.contains(tab->id())) {
            follow(*tab);
        }
    }
}

void DocumentRecovery::follow(DocumentTab& tab) {
    const QUuid id = tab.id();
    m_kept[id] = Kept{.tab = &tab,
                      .bufferID = std::nullopt,
                      .earlierIDs = {},
                      .write = std::make_unique<Debouncer>(m_scheduler, this, writeDelay)};
    connect(&tab, &DocumentTab::edited, this, [this, id] { scheduleWrite(id); });
    connect(&tab, &DocumentTab::urlChanged, this, [this, id] {
        // The buffer names the file it belongs to.
        if (bufferID(id)) {
            scheduleWrite(id);
        }
    });
    connect(&tab, &DocumentTab::isDirtyChanged, this, [this, id] {
        const auto kept = m_kept.find(id);
        if (kept == m_kept.end() || !kept->second.tab) {
            return;
        }
        if (kept->second.tab->isDirty()) {
            scheduleWrite(id);
        } else {
            kept->second.write->cancel();
            removeBuffer(kept->second);
        }
    });
}

void DocumentRecovery::scheduleWrite(const QUuid& tabID) {
    const auto kept = m_kept.find(tabID);
    if (!m_store || kept == m_kept.end() || !kept->second.tab || !kept->second.tab->isDirty()) {
        return;
    }
    kept->second.write->restart([this, tabID] {
        if (const auto found = m_kept.find(tabID); found != m_kept.end()) {
            write(found->second);
        }
    });
}

void DocumentRecovery::write(Kept& kept) {
    if (!m_store || !kept.tab || !kept.tab->isDirty()) {
        return;
    }
    if (!kept.bufferID) {
        kept.bufferID = m_store->newID();
    }
    // The store reads the text on its own thread.
    m_store->save(*kept.bufferID, kept.tab->filePath(), kept.tab->document());
}

void DocumentRecovery::removeBuffer(Kept& kept) {
    const std::optional<QString> id = std::exchange(kept.bufferID, std::nullopt);
    const QStringList earlier = std::exchange(kept.earlierIDs, {});
    if (!m_store) {
        return;
    }
    if (id) {
        m_store->discard(*id);
    }
    for (const QString& earlierID : earlier) {
        m_store->discard(earlierID);
    }
}

void DocumentRecovery::dropAll() {
    for (auto& [id, kept] : m_kept) {
        kept.write->cancel();
        removeBuffer(kept);
    }
}

void DocumentRecovery::keepAll() {
    if (!m_store) {
        return;
    }
    for (auto& [id, kept] : m_kept) {
        if (kept.tab) {
            // What was typed in this turn counts.
            kept.tab->flushPendingEdits();
        }
        kept.write->cancel();
        write(kept);
    }
    m_store->flush();
}

void DocumentRecovery::offerRecovered() {
    if (!m_store) {
        return;
    }
    for (const RecoveredBuffer& buffer : m_store->list()) {
        const bool ownBuffer = std::ranges::any_of(
            m_kept, [&](const auto& entry) { return entry.second.bufferID == buffer.id; });
        // Another copy of the program that still runs writes it: its text
        // is not lost, and not ours to offer or remove.
        if (ownBuffer || m_store->isHeldByAnotherCopy(buffer.id)) {
            continue;
        }
        if (isOlderThanItsFile(buffer)) {
            m_store->discard(buffer.id);
        } else {
            m_offers.append(buffer);
        }
    }
    presentOffer();
}

QString DocumentRecovery::offerMessage(const QString& path) {
    return QStringLiteral("Recovered unsaved changes to “") + fileName(path) + QStringLiteral("”.");
}

void DocumentRecovery::presentOffer() {
    if (m_offers.isEmpty() || m_prompts.lastNotice()) {
        return;
    }
    const QPointer<DocumentRecovery> self(this);
    // Each answer takes the notice, and with it the answer itself, away:
    // the id is copied out first.
    const auto answer =
        [self, id = m_offers.first().id](void (DocumentRecovery::*reply)(const QString&)) {
            return [self, id, reply] {
                if (self) {
                    const QString offer = id;
                    (self->*reply)(offer);
                }
            };
        };
    WorkspaceNotice notice{.message = offerMessage(m_offers.first().path),
                           .actionTitle = QStringLiteral("Restore"),
                           .action = answer(&DocumentRecovery::restore),
                           .dismissTitle = QStringLiteral("Discard"),
                           .onDismiss = answer(&DocumentRecovery::discard)};
    m_offerNotice = notice.id;
    m_prompts.setLastNotice(std::move(notice));
}

void DocumentRecovery::takeOffer(const QString& id) {
    m_offers.removeIf([&](const RecoveredBuffer& offer) { return offer.id == id; });
    if (m_offerNotice && m_prompts.lastNotice() && m_prompts.lastNotice()->id == *m_offerNotice) {
        m_prompts.setLastNotice(std::nullopt);
    }
    m_offerNotice.reset();
    presentOffer();
}

void DocumentRecovery::restore(const QString& id) {
    const auto offer = std::ranges::find(m_offers, id, &RecoveredBuffer::id);
    if (offer == m_offers.end() || !m_store) {
        return;
    }
    const QString path = offer->path;
    const std::optional<std::string> text = m_store->load(id);
    if (!text) {
        // The buffer stays for the next start.
        m_prompts.showAlert(QStringLiteral("Couldn’t restore ") + fileName(path),
                            QStringLiteral("The recovered text could not be read."));
        takeOffer(id);
        return;
    }
    // Text typed into the file's tab since the start is kept on disk beside
    // the recovered text (its buffer written now and left alone), and Undo
    // brings it back into the tab.
    if (const DocumentSession::TabPointer open = m_documents.tabOf(path)) {
        if (const auto kept = m_kept.find(open->id()); kept != m_kept.end()) {
            open->flushPendingEdits();
            kept->second.write->cancel();
            write(kept->second);
        }
    }
    const DocumentSession::TabPointer tab = m_documents.restoreText(path, *text);
    if (tab) {
        // The recovered text is kept on under an id of this copy's, which
        // other running copies leave alone; the gone copy's buffer goes once
        // that is written (the store keeps the order). The tab's earlier
        // buffer stays until it is saved or closed.
        if (const auto kept = m_kept.find(tab->id()); kept != m_kept.end() && tab->isDirty()) {
            kept->second.write->cancel();
            if (const std::optional<QString> earlier =
                    std::exchange(kept->second.bufferID, std::nullopt)) {
                kept->second.earlierIDs.append(*earlier);
            }
            write(kept->second);
            m_store->discard(id);
        }
    }
    takeOffer(id);
}

void DocumentRecovery::discard(const QString& id) {
    if (!m_store || std::ranges::none_of(m_offers, [&](const auto& o) { return o.id == id; })) {
        return;
    }
    m_store->discard(id);
    takeOffer(id);
}

} // namespace quillet::app
