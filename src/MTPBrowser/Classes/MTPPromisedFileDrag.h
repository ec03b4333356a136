// Dragging phone rows out of the list to a file manager: a drag that promises
// files and learns the folder the drop target chose. The browser starts the
// copy into that folder itself.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

class MTPPromisedFileDrag {
public:
    virtual ~MTPPromisedFileDrag() = default;
    // Offers `name` from `source`; `dropped` runs on the main thread with the
    // destination the target named (any URL; the browser checks it).
    virtual void beginDrag(QWidget* source, const QString& name, const QImage& image,
                           std::function<void(const QUrl& destination)> dropped) = 0;
};

// The drag the browser uses (X11 direct save unless another is set); with
// none, rows cannot leave the list.
std::shared_ptr<MTPPromisedFileDrag> mtpPromisedFileDrag();
void setMTPPromisedFileDrag(std::shared_ptr<MTPPromisedFileDrag> drag);
