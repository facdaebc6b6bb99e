// Printing and exporting a big note. Printing to a PDF file: laid out and
// painted on the calling thread as it once was, against the same job run on a
// worker thread while the calling thread turns its event loop, as the
// window's does; both report the longest time the calling thread's loop did
// not turn (stall_ms). The HTML export: the core's page written through a
// UTF-16 round trip as it once was, against its bytes written as they come.
// Old and new take turns so that a loaded machine weighs on both alike.
#include "BenchApplication.h"
#include "BenchDocument.h"
#include "preview/DocumentExport.h"
#include "preview/DocumentPrinter.h"
#include "preview/PrintRun.h"
#include "support/BackgroundWork.h"
#include "support/Scheduler.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace quillet::app;
using quillet::app::bench::benchApplication;
using quillet::app::bench::CoreDocument;

// Prose of `megabytes` MB: chapters of paragraphs of a few long lines.
std::string prose(std::size_t megabytes) {
    const std::string sentence = "The lantern swung in the wind and the road ran on past the "
                                 "mill, where the miller's daughter sat reading a letter. ";
    std::string text;
    for (int chapter = 0; text.size() < megabytes << 20; ++chapter) {
        text += "# Chapter " + std::to_string(chapter) + "\n\n";
        for (int paragraph = 0; paragraph < 160; ++paragraph) {
            for (int line = 0; line < 4; ++line) {
                text += sentence + sentence + "\n";
            }
            text += "\n";
        }
    }
    return text;
}

CoreDocument& note(std::size_t megabytes) {
    benchApplication();
    static CoreDocument document("print-" + std::to_string(megabytes), prose(megabytes));
    return document;
}

std::shared_ptr<QPrinter> pdfPrinter(const QString& path) {
    auto printer = std::make_shared<QPrinter>();
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                       QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
}

// The former way: the same job, laid out and painted on the calling thread.
void printOnCallingThread(const std::shared_ptr<PrintJob>& job) {
    const int pages = job->layOut();
    bool failed = pages == 0;
    for (int index = 0; index < pages && !failed; ++index) {
        failed = !job->printPage(index);
    }
    job->finish(failed);
}

// Arg 0: old (calling thread), 1: new (print run). The text is read from
// the core inside the timing in both.
void BM_PrintPdf(benchmark::State& state) {
    const auto document = note(10).document();
    const bool run = state.range(0) == 1;
    QTemporaryDir folder;
    double stall = 0;
    for (auto _ : state) {
        const auto printer = pdfPrinter(folder.filePath("out.pdf"));
        QElapsedTimer clock;
        clock.start();
        if (!run) {
            printOnCallingThread(
                printJob([document] { return printableText(*document); }, printer));
            stall = std::max(stall, double(clock.elapsed()));
            continue;
        }
        QtScheduler scheduler;
        PrintRun printRun(BackgroundWork::shared(), scheduler);
        QEventLoop loop;
        QObject::connect(&printRun, &PrintRun::finished, &loop, &QEventLoop::quit);
        // The loop's turns, as a window's repaints would come.
        QTimer tick;
        qint64 last = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            stall = std::max(stall, double(clock.elapsed() - last));
            last = clock.elapsed();
        });
        tick.start(5);
        printRun.start(printJob([document] { return printableText(*document); }, printer));
        loop.exec();
        stall = std::max(stall, double(clock.elapsed() - last));
    }
    state.counters["stall_ms"] = stall;
}

// Arg 0: old (through UTF-16), 1: new (the bytes).
void BM_ExportHtml(benchmark::State& state) {
    const auto document = note(10).document();
    QTemporaryDir folder;
    const QUrl url = QUrl::fromLocalFile(folder.filePath("out.html"));
    for (auto _ : state) {
        if (state.range(0) == 0) {
            writeUTF8(QString::fromStdString(document->exportHtml(true)), url);
        } else {
            const std::string page = document->exportHtml(true);
            writeBytes(QByteArrayView(page.data(), qsizetype(page.size())), url);
        }
    }
}

// Old and new in turns.
const bool registered = [] {
    for (int round = 0; round < 2; ++round) {
        for (const int way : {0, 1}) {
            benchmark::RegisterBenchmark(way == 0 ? "BM_PrintPdf/old" : "BM_PrintPdf/run",
                                         BM_PrintPdf)
                ->Arg(way)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    for (int round = 0; round < 3; ++round) {
        for (const int way : {0, 1}) {
            benchmark::RegisterBenchmark(way == 0 ? "BM_ExportHtml/old" : "BM_ExportHtml/bytes",
                                         BM_ExportHtml)
                ->Arg(way)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    return true;
}();

} // namespace
