// The General tab: its column follows the length of its texts, and the
// audio-path drop-down stores and announces the choice.
#include "SettingsDoubles.h"

#include "settings/STGeneralView.h"
#include "settings/SettingViews.h"

#include "common/LocalExtensions.h"
#include "platform/View.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRTextField.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {
// Checks the column layout of STGeneralView and its audio-path choice, with SettingsServicesDouble
// answering for the services. Positions are read through platform::View::frameOf, whose y runs up
// from the bottom edge, while QWidget::y() runs down from the top; the layout test uses both to
// show which edge a widget keeps to. The audio tests seed the shared user defaults before
// awakeFromNib(), then work the drop-down and read back the button title, the stored value and the
// number of posts.
double yOf(const QWidget* w)
{
    return platform::View::frameOf(w).y();
}

void setTexts(STGeneralView& view, const QString& description)
{
    // These five descriptions are the texts whose height drives the layout. Setting them is only
    // half the work: the tests call layoutViews() afterwards to place the column anew.
    for (ZRTextField* t : {view.mirroredScreenResolutionText, view.disableScreenSaverText, view.keyboardMouseText,
                           view.continueToPlayingVideoText, view.audioPathText})
        t->setText(description);
}
} // namespace

TEST(STGeneralView, ColumnFollowsItsTexts)
{
    // Declared before the view, so the services stay installed until the view is gone.
    SettingsServicesDouble services;
    STGeneralView view;
    view.awakeFromNib();
    setTexts(view, QStringLiteral("Short."));
    view.layoutViews();
    // The base size, with each description on one line; the longer texts below are measured
    // against it.
    EXPECT_EQ(view.frame().size(), QSizeF(346, 652));
    for (QWidget* booster : {static_cast<QWidget*>(view.volumeBoosterDuring), static_cast<QWidget*>(view.volumeBoosterText),
                             static_cast<QWidget*>(view.volumeBoosterDuringCheckBox)})
        EXPECT_TRUE(booster->isVisibleTo(&view)) << "the call-volume booster is hidden";
    // Listed from the top down, with y counted from the bottom of the 652-high view: the first
    // heading at 622 lies 30 below the top edge, the booster's check box at 11 sits near the
    // bottom.
    const std::pair<QWidget*, double> placed[] = {
        {view.mirroredScreenResolution, 622},   {view.mirroredScreenResolutionText, 590},
        {view.resolutionText, 562},             {view.changeMirroredResolutionButton, 562},
        {view.disabelScreenSaver, 520},         {view.disableScreenSaverCheckBox, 487},
        {view.disableScreenSaverText, 488},     {view.saveCaptureImage, 446},
        {view.capturedImagePath, 414},          {view.changeCapturedImagePath, 382},
        {view.keyboardAndMouseShortcut, 340},   {view.keyboardMouseText, 308},
        {view.setKeyboardAndMuouseShortcutButton, 276}, {view.continueToPlayVideo, 234},
        {view.continuePlayVideoCheckBox, 201},  {view.continueToPlayingVideoText, 202},
        {view.audioPath, 160},                  {view.audioPathText, 128},
        {view.audioPathSelectButton, 88},
        // The call-volume booster's band at the bottom.
        {view.volumeBoosterDuring, 44},         {view.volumeBoosterDuringCheckBox, 11},
        {view.volumeBoosterText, 12},
    };
    for (const auto& [widget, y] : placed)
        EXPECT_EQ(yOf(widget), y) << widget->metaObject()->className();
    // Counted from the top this time, and kept for comparison with the taller layout.
    const int shortTop = view.audioPathSelectButton->y();

    // A longer language: every text wraps to more lines; the width stays.
    setTexts(view, QString(200, QLatin1Char('w')));
    view.layoutViews();
    double extra = 0;
    // A description on one line is 20 high, so whatever exceeds 20 is growth. If each of the five
    // grew by 32, extra would be 160 and the view 812 high.
    for (ZRTextField* t : {view.mirroredScreenResolutionText, view.disableScreenSaverText, view.keyboardMouseText,
                           view.continueToPlayingVideoText, view.audioPathText})
        extra += t->height() - 20;
    // Without growth the checks below would merely repeat the short case.
    ASSERT_GT(extra, 0);
    EXPECT_EQ(view.frame().size(), QSizeF(346, 652 + extra));
    EXPECT_EQ(yOf(view.audioPathSelectButton), 88);
    EXPECT_EQ(yOf(view.volumeBoosterDuring), 44) << "the booster's band moved";
    // The button keeps its 88 from the bottom while the view gets taller by extra, so its distance
    // from the top grows by exactly that amount.
    EXPECT_EQ(view.audioPathSelectButton->y(), shortTop + int(extra));  // pushed down by the growth
    EXPECT_EQ(view.mirroredScreenResolution->y(), 0);
}

TEST(STGeneralView, NotSupportingMirroringDimsItsTexts)
{
    SettingsServicesDouble services;
    STGeneralView view;
    view.awakeFromNib();
    // The argument is negative: true means mirroring is not supported, which dims the texts and
    // turns the controls off; false undoes both.
    view.updateViewsWhenNotSupportPSS(true);
    EXPECT_TRUE(view.mirroredScreenResolutionText->isDimText());
    EXPECT_TRUE(view.capturedImagePath->isDimText());
    EXPECT_FALSE(view.continuePlayVideoCheckBox->isEnabled());
    // The label is dimmed through its palette: an alpha of 0.7 on Qt's scale of 0 to 255.
    EXPECT_EQ(view.resolutionText->palette().color(QPalette::WindowText).alpha(), qRound(0.7 * 255));
    view.updateViewsWhenNotSupportPSS(false);
    EXPECT_FALSE(view.continueToPlayingVideoText->isDimText());
    EXPECT_TRUE(view.continuePlayVideoCheckBox->isEnabled());
}

TEST(STGeneralView, AudioPathWithoutSupportReadsThisComputer)
{
    SettingsServicesDouble services;
    clearSettingsDefaults();
    // The stored choice is the connected device, yet without support the title must still read
    // this computer. With nothing stored the test could not tell the two rules apart.
    platform::UserDefaults::standardUserDefaults().setBool("AUDIO_PATH_CHANGE_TO_DEVICE", true);
    STGeneralView view;
    view.awakeFromNib();
    EXPECT_FALSE(view.audioPathSelectButton->isEnabled());
    EXPECT_EQ(view.audioPathSelectButton->title(), localizedString("NAS_PC"));
    EXPECT_TRUE(view.audioPathText->isDimText());
}

TEST(STGeneralView, AudioListOpensClosesAndStoresTheChoice)
{
    SettingsServicesDouble services;
    // Set before the view wakes, so that it finds the audio path supported from the start.
    services.audioPathSupported = true;
    clearSettingsDefaults();
    platform::UserDefaults::standardUserDefaults().setBool("AUDIO_PATH_CHANGE_TO_DEVICE", true);
    QWidget window;
    window.resize(380, 560);
    // The window is the parent and deletes the view, so the test does not.
    auto* view = new STGeneralView(&window);
    view->awakeFromNib();
    window.show();
    view->layoutViews();
    EXPECT_EQ(view->audioPathSelectButton->title(), localizedString("NAS_CONNECTED_DEVICE"));

    view->selectPathClick();
    ASSERT_NE(view->dropPathListWindow(), nullptr);
    // The flag runs opposite to the list: false while it is open, true once it is closed. Code
    // that reads it should take it as "the next click opens".
    EXPECT_FALSE(view->isShowDropPathList());
    // Both entries whole, with no scroll bar beside two rows.
    EXPECT_GE(view->dropListPathTable()->viewport()->height(), 2 * view->dropListPathTable()->rowHeight(0));
    EXPECT_EQ(view->dropListPathTable()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    view->selectPathClick();
    EXPECT_EQ(view->dropPathListWindow(), nullptr);
    EXPECT_TRUE(view->isShowDropPathList());

    // The entry already shown, chosen again: stored again and announced.
    PostCounter posted("AUDIO_PATH_CHANGE_TO_DEVICE");
    view->selectPathClick();
    // Row 1 is the connected device, which is stored as true; row 0 is this computer, stored as
    // false.
    view->tableViewDidClickedRow(view->dropListPathTable(), 1);
    EXPECT_EQ(posted.count, 1);
    // boolForKey alone would also return false for a missing key, so the presence of a stored
    // value is checked separately.
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().hasStoredValue("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_EQ(view->dropPathListWindow(), nullptr);

    // The list window is already closed here, and the row is still handled: the choice does not
    // depend on the list being open.
    view->tableViewDidClickedRow(view->dropListPathTable(), 0);
    EXPECT_EQ(posted.count, 2);
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_EQ(view->audioPathSelectButton->title(), localizedString("NAS_PC"));
}
