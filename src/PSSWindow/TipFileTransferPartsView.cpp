// The tips view's parts by name for the slide show.
#include "PSSWindow/TipFileTransferPartsView.h"

#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"

// Adapts the file transfer's tips view to the interface the slide show drives, by forwarding each
// call to a widget inherited from that view. Pictures and texts are set directly, while frames and
// turns go through partView, which maps a part to its widget. The view starts with an empty
// rectangle, and its parts get their places later through setPartFrame.
TipFileTransferPartsView::TipFileTransferPartsView(QWidget* parent) : TipFileTranferView(QRectF(), parent) {}

void TipFileTransferPartsView::setTipImageName(const QString& name) { tipImage->setImageName(name); }

void TipFileTransferPartsView::turnTipImageContents(double degrees) { tipImage->turnContents(degrees); }

void TipFileTransferPartsView::setIconName(const QString& name) { iconVeloquin->setImageName(name); }

void TipFileTransferPartsView::setContentText(const QString& text) { contentText->setText(text); }

void TipFileTransferPartsView::setStepText(const QString& text) { stepText->setText(text); }

void TipFileTransferPartsView::setStepTextHidden(bool hidden) { stepText->setHidden(hidden); }

QWidget* TipFileTransferPartsView::partView(Part part) const
{
    // There is no default case; a value outside the enum falls through to the null result.
    switch (part) {
    case TipImage: return tipImage;
    case IconVeloquin: return iconVeloquin;
    case TipText: return tipText;
    case ContentText: return contentText;
    case StepText: return stepText;
    case CloseButton: return closelButton;
    }
    return nullptr;
}

void TipFileTransferPartsView::setPartFrame(Part part, const QRectF& frame, double rotation, double fontSize)
{
    QWidget* widget = partView(part);
    // Not each part need be a platform::View. For one that is not, the cast gives null, the
    // rotation is dropped and partRotation reports 0.
    auto* view = qobject_cast<platform::View*>(widget);
    // The turn goes first: the frame is then kept about its own origin.
    if (view)
        view->setFrameRotation(rotation);
    platform::View::setFrameOf(widget, frame);
    // Only text parts take a font, and a size of 0 means keep the present one, which is what the
    // layout passes for pictures and the button.
    if (auto* text = qobject_cast<TipTextView*>(widget); text && fontSize > 0)
        text->setTextFont(toolkit::systemFont(fontSize));
}

QRectF TipFileTransferPartsView::partFrame(Part part) const { return platform::View::frameOf(partView(part)); }

double TipFileTransferPartsView::partRotation(Part part) const
{
    const auto* view = qobject_cast<const platform::View*>(partView(part));
    return view ? view->frameRotation() : 0;
}
