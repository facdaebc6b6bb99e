// A workspace over fakes whose folder opens with a fake index attached, and
// whose documents can be given headings.
#pragma once

#include "IndexedWorkspaceHarness.h"
#include "PromptTexts.h"

#include <QStringList>
#include <vector>

namespace quillet::app {

struct LinksHarness : IndexedWorkspaceHarness {
    // Every document opened from now on has these headings, 10 units apart.
    void giveDocumentsHeadings(const QStringList& titles) {
        provider->prepareDocument = [titles](const QString&, FakeDocument& document) {
            document.tocScript.fallback = headings(titles);
        };
    }
    static std::vector<api::FfiTocItem> headings(const QStringList& titles) {
        std::vector<api::FfiTocItem> items;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const std::uint64_t offset = static_cast<std::uint64_t>(i) * 10;
            items.push_back(api::FfiTocItem{
                1, titles[i].toStdString(), offset, offset, offset + 10, offset + 100, {}});
        }
        return items;
    }
};

inline const api::FfiError ioError{api::FfiError::Io{"disk gone"}};

} // namespace quillet::app
