// The application's side of launching and ending: it collects the documents
// and the folder named at launch, holds them until the first window shows the
// model, and
// shuts the model down when the application ends. It refers to the model
// weakly.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <optional>

class QSettings;

namespace quillet::app {

class AppModel;
struct CommandLine;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `defaults` holds the stored settings, read directly at each request.
    explicit AppDelegate(QSettings& defaults, QObject* parent = nullptr);

    // The end of launching: notes the stored native-tabbing setting (it has
    // no effect on this platform) and takes the folder and the documents of
    // the command line.
    void finishLaunching(const CommandLine& command);
    // Documents handed over: the ones that open go to the model, or wait
    // for it. Unsupported files are dropped without a word.
    void openFiles(const QList<QUrl>& urls);
    // A window shows the model: the waiting folder, then the waiting
    // documents go to it, in order.
    void attach(AppModel* model);
    // The application ends.
    void willTerminate();

    bool nativeTabbing() const { return m_nativeTabbing; }
    const QList<QUrl>& pendingURLs() const { return m_pendingURLs; }
    const std::optional<QUrl>& pendingFolder() const { return m_pendingFolder; }

private:
    // To the model when one is attached, else to the waiting list.
    void deliver(const QList<QUrl>& urls);

    QSettings& m_defaults;
    QPointer<AppModel> m_model;
    QList<QUrl> m_pendingURLs;
    std::optional<QUrl> m_pendingFolder;
    bool m_nativeTabbing = false;
};

} // namespace quillet::app
