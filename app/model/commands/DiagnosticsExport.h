// The diagnostics report: a short plain-text description of the application,
// the system and a window's open tabs, every path hidden behind a digest,
// written to a file the user picks.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace quillet::app {

class FilePanels;
class Workspace;

namespace DiagnosticsExport {

struct TabEntry {
    QString path;
    bool dirty = false;
    std::uint64_t revision = 0;

    bool operator==(const TabEntry&) const = default;
};

struct Snapshot {
    int tabCount = 0;
    int activeIndex = 0;
    std::optional<QString> workspaceRootPath;
    QList<TabEntry> tabs;

    bool operator==(const Snapshot&) const = default;
};

// What the header tells of the application and the system, and when.
struct Environment {
    QString version; // "unknown" when the program has none
    QString system;  // the operating system's readable name
    QDateTime now;

    // The running program's version, the system and the current time.
    static Environment current();
};

// None without a workspace.
std::optional<Snapshot> snapshot(const Workspace* workspace);
// "~/…/" and the first 8 bytes of the SHA-256 of the path's UTF-8 bytes in
// lower-case hexadecimal: the same path always gives the same form.
QString redactedPath(const QString& path);
// The report's lines joined with "\n", ending with a line break.
QString render(const std::optional<Snapshot>& snapshot, const Environment& environment);
// Renders the report, asks where it goes and writes it atomically; true when
// the file was written. A failed write is logged and, with a workspace, shown
// as its alert.
bool exportReport(Workspace* workspace, FilePanels& panels, const Environment& environment);

} // namespace DiagnosticsExport

} // namespace quillet::app
