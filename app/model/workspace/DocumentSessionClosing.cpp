// Closing tabs and the window: asking first when there is unsaved text,
// then saving, discarding or keeping it as the user answers.
#include "support/FilePaths.h"
#include "support/FreedMemory.h"
#include "workspace/DocumentSession.h"
#include "workspace/WorkspacePrompts.h"

#include <QPointer>

namespace quillet::app {

void DocumentSession::requestClose(const QList<QUuid>& tabIDs) {
    QList<TabPointer> targets;
    for (const QUuid& id : tabIDs) {
        if (const TabPointer found = tab(id)) {
            targets.append(found);
        }
    }
    if (targets.isEmpty()) {
        return;
    }
    if (std::ranges::any_of(targets,
                            [this](const TabPointer& target) { return isSaving(target->id()); })) {
        // Whether anything is left unsaved is known once the write ended.
        afterSaves(tabIDs, [self = QPointer<DocumentSession>(this), tabIDs] {
            if (self) {
                self->requestClose(tabIDs);
            }
        });
        return;
    }
    // What was typed in this turn counts: the editor sends it first.
    for (const TabPointer& target : targets) {
        target->flushPendingEdits();
    }
    if (std::ranges::none_of(targets, &DocumentTab::isDirty)) {
        for (const TabPointer& target : targets) {
            closeTab(target->id());
        }
        return;
    }
    askBeforeClosing(targets, false);
}

bool DocumentSession::requestCloseWindow() {
    if (!m_saving.isEmpty()) {
        // Nothing ends while a file is being written: the answer waits.
        afterSaves(m_saving.keys(), [self = QPointer<DocumentSession>(this)] {
            if (self && self->requestCloseWindow()) {
                emit self->windowCloseApproved();
            }
        });
        return false;
    }
    for (const TabPointer& tab : m_tabs) {
        tab->flushPendingEdits();
    }
    // "Don't Save" answered the question: the window closes with its tabs
    // unsaved, without asking again.
    if (m_windowCloseApproved || std::ranges::none_of(m_tabs, &DocumentTab::isDirty)) {
        return true;
    }
    askBeforeClosing(m_tabs, true);
    return false;
}

void DocumentSession::askBeforeClosing(const QList<TabPointer>& targets, bool closesWindow) {
    PendingClose question;
    for (const TabPointer& target : targets) {
        question.tabIDs.append(target->id());
    }
    const auto changed = std::ranges::find_if(targets, &DocumentTab::isDirty);
    question.changedCount = int(std::ranges::count_if(targets, &DocumentTab::isDirty));
    question.name = question.changedCount == 1 ? fileName((*changed)->filePath())
                                               : QString::number(question.changedCount) +
                                                     QStringLiteral(" changed documents");
    question.closesWindow = closesWindow;
    m_prompts.setPendingClose(std::move(question));
}

void DocumentSession::resolvePendingClose(bool saveFirst) {
    if (!m_prompts.pendingClose()) {
        return;
    }
    const PendingClose question = *m_prompts.pendingClose();
    m_prompts.setPendingClose(std::nullopt);
    // Each tab closes once its save succeeded; one whose save failed keeps
    // its unsaved text and stays open. The last of them becomes active once
    // every save ended (one more count than tabs, for the loop itself).
    struct Answer {
        int left = 0;
        QUuid lastUnsaved;
        // Saved, but typed into while a worker wrote the file: that text
        // is asked about again, never closed away.
        QList<QUuid> typedMeanwhile;
    };
    auto answer = std::make_shared<Answer>();
    answer->left = int(question.tabIDs.size()) + 1;
    const QPointer<DocumentSession> self(this);
    auto settle = [self, answer, closesWindow = question.closesWindow, saveFirst] {
        if (--answer->left > 0 || !self) {
            return;
        }
        QList<TabPointer> typedMeanwhile;
        if (closesWindow && saveFirst) {
            // The window took keys while the files were written: any of its
            // tabs may hold text typed since the question.
            for (const TabPointer& open : self->m_tabs) {
                open->flushPendingEdits();
                if (open->isDirty()) {
                    typedMeanwhile.append(open);
                }
            }
        } else {
            for (const QUuid& id : answer->typedMeanwhile) {
                if (const TabPointer typed = self->tab(id); typed && typed->isDirty()) {
                    typedMeanwhile.append(typed);
                }
            }
        }
        if (!answer->lastUnsaved.isNull()) {
            // The tab whose alert shows.
            self->selectTab(answer->lastUnsaved);
        } else if (!typedMeanwhile.isEmpty()) {
            self->askBeforeClosing(typedMeanwhile, closesWindow);
        } else if (closesWindow) {
            self->m_windowCloseApproved = true;
            emit self->windowCloseApproved();
        }
    };
    for (const QUuid& id : question.tabIDs) {
        const TabPointer target = tab(id);
        if (!target || !saveFirst) {
            if (target && !question.closesWindow) {
                closeTab(id);
            }
            settle();
            continue;
        }
        save(target, SaveKind::byHand,
             [self, answer, settle, id, closesWindow = question.closesWindow](bool saved) {
                 const TabPointer saving = self ? self->tab(id) : TabPointer();
                 if (saving) {
                     // What the editor holds of this turn counts too.
                     saving->flushPendingEdits();
                 }
                 if (!saved) {
                     answer->lastUnsaved = id;
                 } else if (saving && saving->isDirty()) {
                     answer->typedMeanwhile.append(id);
                 } else if (self && !closesWindow) {
                     self->closeTab(id);
                 }
                 settle();
             });
    }
    settle();
}

void DocumentSession::settleCloseQuestion() {
    const auto& question = m_prompts.pendingClose();
    if (!question || std::ranges::any_of(question->tabIDs, [this](const QUuid& id) {
            const TabPointer target = tab(id);
            return target && target->isDirty();
        })) {
        return;
    }
    // Nothing would be lost any more (an autosave, say, came first): the
    // close goes ahead as if nothing had been unsaved.
    resolvePendingClose(false);
}

void DocumentSession::closeTab(const QUuid& id) {
    const int index = indexOf(id);
    if (index < 0) {
        return;
    }
    forgetOutsideChange(id);
    m_toldDiskChanges.remove(id);
    QList<TabPointer> tabs = m_tabs;
    tabs.removeAt(index);
    int active = m_activeIndex;
    if (tabs.isEmpty()) {
        active = 0;
    } else if (index < active) {
        --active;
    } else if (active >= tabs.size()) {
        active = static_cast<int>(tabs.size()) - 1;
    }
    setTabs(std::move(tabs), active);
    releaseBackgroundPreviews();
    saveSession();
    m_returnFreedMemory.restart(&returnFreedMemory);
}

} // namespace quillet::app
