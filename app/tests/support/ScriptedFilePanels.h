// File panels that answer from a script instead of showing a dialog, and
// record each request.
#pragma once

#include "support/FilePanels.h"

#include <QList>
#include <deque>

namespace quillet::app {

// Each choose method packs its arguments into a Request and hands it to answer(). Answers are
// taken by order alone, whatever panel asks, so the script must follow the order of the calls.
class ScriptedFilePanels final : public FilePanels {
public:
    enum class Panel { openFile, openFolder, save, exportFile };
    // Fields a panel does not use keep their defaults, so a test can compare whole requests:
    // choosing a folder always records {Panel::openFolder}.
    struct Request {
        Panel panel;
        bool includeExperimental = false;
        QString suggestedName;
        std::optional<ExportFileType> exportType;

        bool operator==(const Request&) const = default;
    };

    // The next answers, in order; none (a cancel) once they run out.
    std::deque<std::optional<QUrl>> answers;
    QList<Request> requests;

    std::optional<QUrl> chooseFileToOpen(bool includeExperimental) override {
        return answer({Panel::openFile, includeExperimental, {}, {}});
    }
    std::optional<QUrl> chooseFolderToOpen() override {
        return answer({Panel::openFolder, false, {}, {}});
    }
    std::optional<QUrl> chooseSaveLocation(const QString& suggestedName,
                                           bool includeExperimental) override {
        return answer({Panel::save, includeExperimental, suggestedName, {}});
    }
    std::optional<QUrl> chooseExportLocation(const QString& suggested,
                                             ExportFileType type) override {
        return answer({Panel::exportFile, false, suggested, type});
    }

private:
    // The request is recorded even when no answer is left. With one URL in the script, the first
    // call returns it and the second returns nothing, yet both are in `requests`.
    std::optional<QUrl> answer(Request request) {
        requests.append(std::move(request));
        if (answers.empty()) {
            return std::nullopt;
        }
        // Copied first, because pop_front() destroys the element front() refers to.
        std::optional<QUrl> next = answers.front();
        answers.pop_front();
        return next;
    }
};

} // namespace quillet::app
