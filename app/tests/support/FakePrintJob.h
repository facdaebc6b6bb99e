// A print job that records what the run asks of it ("layOut", "page 0",
// ..., then "sent" or "dropped"); a hook runs at the start of each page and
// a page may fail.
#pragma once

#include "preview/PrintRun.h"

#include <QStringList>
#include <functional>

namespace quillet::app {

class FakePrintJob final : public PrintJob {
public:
    int pages = 3;
    int failsAt = -1;
    std::function<void(int)> atPage;
    QStringList calls;

    int layOut() override {
        calls << "layOut";
        return pages;
    }
    bool printPage(int index) override {
        if (atPage) {
            atPage(index);
        }
        calls << QString("page %1").arg(index);
        return index != failsAt;
    }
    bool finish(bool cancelled) override {
        calls << (cancelled ? "dropped" : "sent");
        return !cancelled;
    }
};

} // namespace quillet::app
