// The general pasteboard over QClipboard, with a change count that moves on
// every change of content, as the pasteboard monitor expects.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QMimeData;

namespace platform {

class Pasteboard : public QObject {
    Q_OBJECT
public:
    static Pasteboard& general(); // main thread

    long long changeCount() const { return m_changeCount; }

    // Replaces the content by plain text; returns the change count that
    // includes this write (the write is counted once, whatever the platform reports).
    long long writeText(const QString& text);

    // The plain text on the pasteboard, or nothing when it holds none.
    std::optional<QString> text() const;

private:
    Pasteboard();
    void contentChanged();

    long long m_changeCount = 0;
    QPointer<QMimeData> m_ownData;
};

} // namespace platform
