// The six parts of the file-transfer tips overlay that the skin lays out and
// steps through: picture, product icon, title, content text, step text and
// close button. TipFileTransferPartsView gives the file transfer's tips view
// this face.
#pragma once

#include <QRectF>
#include <QString>

class TipFileTransferParts {
public:
    enum Part { TipImage, IconVeloquin, TipText, ContentText, StepText, CloseButton };

    virtual ~TipFileTransferParts() = default;
    virtual void setTipImageName(const QString& name) = 0;
    // Turns the picture's contents by a quarter (added to the present turn).
    virtual void turnTipImageContents(double degrees) = 0;
    virtual void setIconName(const QString& name) = 0;
    virtual void setContentText(const QString& text) = 0;
    virtual void setStepText(const QString& text) = 0;
    virtual void setStepTextHidden(bool hidden) = 0;
    // A part's y-up frame in the overlay, its frame rotation and, for texts, its font size.
    virtual void setPartFrame(Part part, const QRectF& frame, double rotation, double fontSize) = 0;
    virtual QRectF partFrame(Part part) const = 0;
};
