// The drop target over the mirrored screen: files dropped there are sent to
// the phone over the sharing channel, with the drop position as fractions of
// the view; refused in presentation mode, ignored while a transfer runs.
#pragma once

#include "platform/View.h"

#include <QPointF>
#include <QSizeF>

class DragDropView : public platform::View {
    Q_OBJECT
public:
    static const QString kFileURLsKey; // "VQFileURLsKey"

    explicit DragDropView(QWidget* parent = nullptr);

    // The drop position as fractions of the view: x centred in the window,
    // y with 44 of every 78 points of the vertical margin below the view.
    // `point` is y-up in window coordinates.
    static QPointF dropFractions(const QPointF& point, const QSizeF& window, const QSizeF& view);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
