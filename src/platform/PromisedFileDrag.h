// A drag of files that do not exist on the desktop yet: an X11 drag source
// speaking the direct-save protocol (XdndDirectSave0). The drop target writes
// back where it wants the item, and the caller then writes the files into
// that folder. A target without direct save gives no destination.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

namespace platform {

class PromisedFileDrag : public QObject {
    Q_OBJECT
public:
    explicit PromisedFileDrag(QObject* parent = nullptr);
    ~PromisedFileDrag() override;

    // The name proposed to the target; it answers with its folder joined to it.
    void setProposedName(const QString& name);
    QString proposedName() const;
    // The picture the pointer carries while the drag runs, the pointer at
    // hotSpot in it (top-left pixels); none by default. Before start().
    void setDragImage(const QImage& image, const QPoint& hotSpot);

    // Starts the drag at the pointer's place while the left button is held
    // (typically from the press that began it); the release ends it. Answers
    // false without an X display, while a drag runs, or when the pointer
    // cannot be grabbed; nothing is emitted then.
    bool start();
    bool isActive() const;
    // Ends a running drag without a drop, as Escape does.
    void cancel();

signals:
    // The target chose this folder (absolute, existing). At most once per drag,
    // always before finished().
    void destinationChosen(const QString& folder);
    // The drag is over; dropped tells whether a target took the drop.
    void finished(bool dropped);

private:
    struct Session;
    void processEvents();
    void end(bool dropped);

    QString m_proposedName = QStringLiteral("Files");
    QImage m_dragImage;
    QPoint m_hotSpot;
    std::unique_ptr<Session> m_session;
};

} // namespace platform
