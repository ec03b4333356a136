// The file transfer's tips view as the skin's slide show drives it: the six
// parts by name, their frames, turns and fonts.
#pragma once

#include "PSSWindow/TipFileTransferParts.h"
#include "file_transfer/ui/TipFileTranferView.h"

class TipFileTransferPartsView : public TipFileTranferView, public TipFileTransferParts {
    Q_OBJECT
public:
    explicit TipFileTransferPartsView(QWidget* parent = nullptr);

    void setTipImageName(const QString& name) override;
    void turnTipImageContents(double degrees) override;
    void setIconName(const QString& name) override;
    void setContentText(const QString& text) override;
    void setStepText(const QString& text) override;
    void setStepTextHidden(bool hidden) override;
    void setPartFrame(Part part, const QRectF& frame, double rotation, double fontSize) override;
    QRectF partFrame(Part part) const override;

    QWidget* partView(Part part) const;
    double partRotation(Part part) const;
};
