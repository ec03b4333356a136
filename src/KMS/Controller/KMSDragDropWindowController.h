// The drag source of phone files on the desktop: a tiny, nearly invisible
// window placed under the pointer and clicked with a synthetic press, whose
// view starts a drag of promised files. The target's folder comes back
// through the delegate once the drag has ended.
#pragma once

#include "KMS/Controller/KMSDragImageWindow.h"
#include "platform/PromisedFileDrag.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class KMSDragDropViewDelegate {
public:
    virtual ~KMSDragDropViewDelegate() = default;
    virtual void dropDestinationDirectory(const QString& path) = 0;
};

class KMSDragDropView : public QWidget {
    Q_OBJECT
public:
    explicit KMSDragDropView(QWidget* parent = nullptr);
    void setDelegate(KMSDragDropViewDelegate* delegate) { m_delegate = delegate; }
    platform::PromisedFileDrag& drag() { return m_drag; }
    const KMSDragImageWindow& dragImage() const { return m_dragImage; }
    bool isTransfer() const { return m_isTransfer; }
    // Starts the drag as a press on the view does.
    void startDrag();

signals:
    // The drag started (the window should get out of the target's way) or ended.
    void dragStarted();
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KMSDragDropViewDelegate* m_delegate = nullptr;
    platform::PromisedFileDrag m_drag;
    KMSDragImageWindow m_dragImage;
    QString m_url;
    bool m_isTransfer = false;
};

class KMSDragDropWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSide = 140;
    static constexpr double kDraggingOpacity = 0.05;

    KMSDragDropWindowController();
    ~KMSDragDropWindowController() override;

    QWidget* window() const { return m_window.get(); }
    KMSDragDropView* dragDropView() const { return m_view; }
    void setDelegate(KMSDragDropViewDelegate* delegate) { m_view->setDelegate(delegate); }

    // Places the window under the pointer and clicks it shortly after, which
    // starts the drag from the view.
    void startDraggingFile();

private:
    void sendMouseDownToTranserferFile();
    void rest();

    static constexpr int kMaxPressAttempts = 50;

    std::unique_ptr<QWidget> m_window;
    KMSDragDropView* m_view = nullptr;
    int m_pressAttempts = 0;
};
