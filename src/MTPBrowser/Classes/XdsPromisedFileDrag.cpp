// One direct-save drag per drag-out of the list.
#include "MTPBrowser/Classes/XdsPromisedFileDrag.h"

#include "platform/PromisedFileDrag.h"
#include "platform/QtLog.h"

#include <QWidget>

// Each call makes one drag object, joins its two signals to the caller and starts it; the object
// then deletes itself when the drag finishes. The chosen folder reaches the callback as a
// local-file URL, and the image is not used.
void XdsPromisedFileDrag::beginDrag(QWidget* source, const QString& name, const QImage&,
                                    std::function<void(const QUrl& destination)> dropped)
{
    auto* drag = new platform::PromisedFileDrag(source);
    drag->setProposedName(name);
    QObject::connect(drag, &platform::PromisedFileDrag::destinationChosen, drag,
                     [dropped](const QString& folder) { dropped(QUrl::fromLocalFile(folder)); });
    QObject::connect(drag, &platform::PromisedFileDrag::finished, drag, [drag](bool) { drag->deleteLater(); });
    // Without a started drag the finished signal may not come, so the object is released here;
    // asking twice does no harm, as deleteLater deletes once.
    if (!drag->start()) {
        VQ_LOG_WARN("MTPBrowser") << "the drag out of the list could not start";
        drag->deleteLater();
    }
}
