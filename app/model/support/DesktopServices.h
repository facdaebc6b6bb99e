// What the chrome asks of the desktop, behind interfaces so tests replace
// them: showing a file in the file manager, reading and putting text on the
// clipboard, and whether a file may be written (tests run as a user the
// system refuses nothing, so only a fake can say no). The System* classes
// are the program's.
#pragma once

#include <QString>
#include <QUrl>

namespace quillet::app {

class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Shows the file's folder in the desktop's file manager (best effort:
    // there is no common way to select the file itself).
    virtual void reveal(const QUrl& file) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The plain text on the clipboard, empty when there is none.
    virtual QString text() const = 0;
    // Replaces everything on the clipboard with the text.
    virtual void setText(const QString& text) = 0;
};

class Writability {
public:
    virtual ~Writability() = default;
    // Read-only when the owner's write bit is off.
    virtual bool isReadOnly(const QString& path) const = 0;
    // Adds the owner's write bit; false (and a log line) on failure.
    virtual bool makeWritable(const QUrl& file) = 0;
};

class SystemFileRevealer final : public FileRevealer {
public:
    void reveal(const QUrl& file) override;
};

class SystemClipboard final : public Clipboard {
public:
    QString text() const override;
    void setText(const QString& text) override;
};

class FileModeWritability final : public Writability {
public:
    bool isReadOnly(const QString& path) const override;
    bool makeWritable(const QUrl& file) override;
};

} // namespace quillet::app
