// The six parts of the file-transfer tips overlay that the skin lays out and
// steps through: picture, product icon, title, content text, step text and
// close button. The tips view of the file transfer implements it; until it is
// plugged in, TipFileTransferStandIn draws the parts plainly.
#pragma once

#include "platform/View.h"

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

// The tips overlay until the file transfer's own view takes its place.
class TipFileTransferStandIn : public platform::View, public TipFileTransferParts {
    Q_OBJECT
public:
    explicit TipFileTransferStandIn(QWidget* parent = nullptr);

    void setTipImageName(const QString& name) override;
    void turnTipImageContents(double degrees) override;
    void setIconName(const QString& name) override;
    void setContentText(const QString& text) override;
    void setStepText(const QString& text) override;
    void setStepTextHidden(bool hidden) override;
    void setPartFrame(Part part, const QRectF& frame, double rotation, double fontSize) override;
    QRectF partFrame(Part part) const override;

    QString tipImageName() const { return m_tipImageName; }
    double tipImageTurn() const { return m_imageTurn; }
    QString contentText() const;
    QString stepText() const;
    bool isStepTextHidden() const;
    double partRotation(Part part) const;

signals:
    void closeClicked();

protected:
    void drawContent(QPainter& painter) override;

private:
    platform::View* part(Part p) const { return m_parts[p]; }

    platform::View* m_parts[6] = {};
    QString m_tipImageName;
    double m_imageTurn = 0;
};
