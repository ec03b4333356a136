// The tip over the mirrored screen that explains, step by step, how files
// move between the phone and the computer: a dark translucent panel with a
// close button, the step's picture, the product icon and three texts. The
// mirroring window's skin view places the parts and fills each step.
#pragma once

#include "platform/View.h"

class QLabel;
class ZRButtonOnlyForTip;
class ZRTextField;

class TipFileTranferView : public platform::View {
    Q_OBJECT
public:
    explicit TipFileTranferView(const QRectF& frame, QWidget* parent = nullptr);

    ZRButtonOnlyForTip* closelButton = nullptr;
    QLabel* tipImage = nullptr;
    QLabel* iconVeloquin = nullptr;
    ZRTextField* tipText = nullptr;
    ZRTextField* contentText = nullptr;
    ZRTextField* stepText = nullptr;

    // A plain arrangement of the parts for the view's size; the skin view may replace it.
    void layOutParts();

protected:
    void drawContent(QPainter& painter) override;
};
