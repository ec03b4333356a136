// The tip over the mirrored screen that explains, step by step, how files
// move between the phone and the computer: a dark translucent panel with a
// close button, the step's picture, the product icon and three texts. The
// mirroring window's skin view places the parts, turns them with the window
// and fills each step.
#pragma once

#include "file_transfer/ui/TipPartViews.h"

class ZRButtonOnlyForTip;

class TipFileTranferView : public platform::View {
    Q_OBJECT
public:
    explicit TipFileTranferView(const QRectF& frame, QWidget* parent = nullptr);

    ZRButtonOnlyForTip* closelButton = nullptr;
    TipImageView* tipImage = nullptr;
    TipImageView* iconVeloquin = nullptr;
    TipTextView* tipText = nullptr;
    TipTextView* contentText = nullptr;
    TipTextView* stepText = nullptr;

    // A plain arrangement of the parts for the view's size; the skin view replaces it.
    void layOutParts();

signals:
    // The close button: the mirroring window ends the tips.
    void closeClicked();

protected:
    void drawContent(QPainter& painter) override;
};
