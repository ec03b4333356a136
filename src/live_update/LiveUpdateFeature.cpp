// The new-features window; it grows by the height of the notice it shows.
#include "live_update/LiveUpdateFeature.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdatePopupLook.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>

namespace {
// Builds the notice window, sized from its text. makeWindow measures the notice with a throwaway
// label, has LiveUpdateLook make the window and panel, then places the labels and buttons from the
// measured height. The measuring label and the shown one must keep the same font size, width and
// wrapping, or the text no longer fits its field.
constexpr int kTextLeft = 30;
constexpr int kTextTop = 58;
} // namespace

LiveUpdateFeature::LiveUpdateFeature(const QString& noticeFeature, QObject* parent)
    : ZRPopUpWindowController(QStringLiteral("LiveUpdateFeature"), parent)
    , m_noticeFeature(noticeFeature)
{
    setShowedWindowStyle(0);
}

QWidget* LiveUpdateFeature::makeWindow()
{
    const int textWidth = kWidth - 2 * kTextLeft;
    // The text's natural height at the field's width decides the window's.
    QLabel* probe = LiveUpdateLook::label(nullptr, m_noticeFeature, 12, QRect(0, 0, textWidth, 10), true);
    // The wrapped height at 400 - 2 * 30 = 340 pixels; an empty notice counts as 0, so the window
    // keeps its base height of 130.
    const int textHeight = m_noticeFeature.isEmpty() ? 0 : probe->heightForWidth(textWidth);
    // The probe has no parent that would delete it.
    delete probe;
    const QSize size(kWidth, kBaseHeight + textHeight);

    VeloquinViewBase* panel = nullptr;
    QWidget* window = LiveUpdateLook::makeWindow(nibName(), size, &panel);
    m_newFeatureInformation = LiveUpdateLook::label(panel, localizedString(QStringLiteral("NAS_UPDATE_NEW_FEATURE")),
                                                    14, QRect(kTextLeft, 26, textWidth, 22), false);
    m_featuresTextField = LiveUpdateLook::label(panel, m_noticeFeature, 12,
                                                QRect(kTextLeft, kTextTop, textWidth, textHeight), true);
    // Button tops count from the window's bottom edge, so they move down with the text: a 60 pixel
    // notice gives a 190 pixel window, text ending at 118 and buttons starting at 152.
    m_helpButton = LiveUpdateLook::actionButton(panel, localizedString(QStringLiteral("NAS_HELP")),
                                                QRect(kWidth - 220, size.height() - 38, 90, 26));
    m_closeButton = LiveUpdateLook::actionButton(panel, localizedString(QStringLiteral("NAS_BUTTON_CLOSE")),
                                                 QRect(kWidth - 120, size.height() - 38, 90, 26));
    m_clsButton = LiveUpdateLook::closeButton(panel, QRect(kWidth - 30, 10, 20, 20));
    connect(m_closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    connect(m_helpButton, &ZRButton::clicked, this, [this] { didCLickHelpButton(); });
    // The close icon goes to the base class, while the two titled buttons were connected just
    // above.
    setButtons(m_clsButton, nullptr, nullptr);
    LiveUpdateLook::centre(window);
    return window;
}

void LiveUpdateFeature::didCLickHelpButton() { MLPopupManager::sharedInstance().showHelpPopup(); }
