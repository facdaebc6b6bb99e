/*
 * Builds a plain-text report in steps: snapshot copies the workspace's state, render turns that
 * copy into lines, and exportReport asks for a place and writes the text there. The snapshot still
 * holds full paths; they are hidden only in render, so anything else that prints a snapshot must
 * call redactedPath itself.
 */
#include "commands/DiagnosticsExport.h"

#include "preview/DocumentExport.h"
#include "support/FilePanels.h"
#include "support/Log.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>
#include <QSysInfo>

namespace quillet::app::DiagnosticsExport {

Environment Environment::current() {
    const QString version = QCoreApplication::applicationVersion();
    return {version.isEmpty() ? QStringLiteral("unknown") : version, QSysInfo::prettyProductName(),
            QDateTime::currentDateTimeUtc()};
}

std::optional<Snapshot> snapshot(const Workspace* workspace) {
    if (!workspace) {
        return std::nullopt;
    }
    Snapshot result;
    result.tabCount = int(workspace->documents().tabs().size());
    result.activeIndex = workspace->documents().activeIndex();
    // Without an open folder the path stays unset, and render then leaves out the whole root line.
    if (const std::optional<QUrl>& root = workspace->workspaceRoot()) {
        result.workspaceRootPath = root->toLocalFile();
    }
    for (const Workspace::TabPointer& tab : workspace->documents().tabs()) {
        result.tabs.append({tab->url().toLocalFile(), tab->isDirty(), tab->revision()});
    }
    return result;
}

QString redactedPath(const QString& path) {
    // Eight bytes become 16 hexadecimal digits, enough to recognise the same path elsewhere in a
    // report without showing its folder or file name.
    const QByteArray digest =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).first(8);
    return QStringLiteral("~/…/") + QString::fromLatin1(digest.toHex());
}

QString render(const std::optional<Snapshot>& snapshot, const Environment& environment) {
    // The 19 equals signs underline the title, which is 19 characters long; change both together.
    QStringList lines{
        QStringLiteral("Quillet diagnostics"),
        QString(19, u'='),
        QStringLiteral("App version: ") + environment.version,
        QStringLiteral("OS: ") + environment.system,
        QStringLiteral("Date: ") + environment.now.toUTC().toString(Qt::ISODate),
        QString(),
    };
    if (snapshot) {
        lines.append(QStringLiteral("Open tabs: %1").arg(snapshot->tabCount));
        if (snapshot->workspaceRootPath) {
            lines.append(QStringLiteral("Workspace root: ") +
                         redactedPath(*snapshot->workspaceRootPath));
        }
        lines.append(QString());
        for (qsizetype i = 0; i < snapshot->tabs.size(); ++i) {
            const TabEntry& tab = snapshot->tabs[i];
            // The marker is two characters wide either way, so the paths line up. An active index
            // that matches no tab leaves every line unmarked.
            const QString marker =
                i == snapshot->activeIndex ? QStringLiteral("* ") : QStringLiteral("  ");
            lines.append(marker + redactedPath(tab.path) + QStringLiteral(" dirty=") +
                         (tab.dirty ? QStringLiteral("true") : QStringLiteral("false")) +
                         QStringLiteral(" revision=") + QString::number(tab.revision));
        }
    } else {
        lines.append(QStringLiteral("Open tabs: 0 (no workspace)"));
    }
    // The empty last entry makes join end the text with a line break.
    lines.append(QString());
    return lines.join(u'\n');
}

bool exportReport(Workspace* workspace, FilePanels& panels, const Environment& environment) {
    // Rendered before the panel opens, so the report shows the state at the moment of the command,
    // not after the user has picked a file.
    const QString report = render(snapshot(workspace), environment);
    const std::optional<QUrl> target = panels.chooseExportLocation(
        QStringLiteral("Quillet-diagnostics.txt"), ExportFileType::plainText);
    // A cancelled panel also returns false, but with no log entry and no alert.
    if (!target) {
        return false;
    }
    if (const std::optional<QString> error = writeUTF8(report, *target)) {
        Log::failed(Log::app(), u"diagnostics export", *error);
        if (workspace) {
            workspace->prompts().setErrorAlert(WorkspaceAlert{
                .title = QStringLiteral("Couldn’t export diagnostics"), .message = *error});
        }
        return false;
    }
    Log::outcome(Log::app(), u"diagnostics exported");
    return true;
}

} // namespace quillet::app::DiagnosticsExport
