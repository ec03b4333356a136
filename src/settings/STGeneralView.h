// The General tab: resolution, screen saver, capture folder, keyboard and
// mouse shortcuts, video and audio path in one column whose height follows
// its texts. It owns the audio-path drop-down and its list; the settings
// window handles the other controls' clicks.
#pragma once

#include "platform/AttachedWindow.h"
#include "platform/View.h"
#include "ui/toolkit/ZRTabelView.h"

#include <QPointer>
#include <QStringList>

class QLabel;
class QStringListModel;
class SettingTitleView;
class ZRButton;
class ZRCheckBox;
class ZRTextField;

class STGeneralView : public platform::View, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    explicit STGeneralView(QWidget* parent = nullptr);
    ~STGeneralView() override;

    // Section titles.
    SettingTitleView* mirroredScreenResolution;
    SettingTitleView* disabelScreenSaver;
    SettingTitleView* saveCaptureImage;
    SettingTitleView* keyboardAndMouseShortcut;
    SettingTitleView* volumeBoosterDuring;
    SettingTitleView* continueToPlayVideo;
    SettingTitleView* audioPath;
    SettingTitleView* fileSharingField;
    // Texts.
    ZRTextField* mirroredScreenResolutionText;
    QLabel* resolutionText;
    ZRTextField* disableScreenSaverText;
    ZRTextField* capturedImagePath;
    ZRTextField* keyboardMouseText;
    ZRTextField* volumeBoosterText;
    ZRTextField* continueToPlayingVideoText;
    ZRTextField* audioPathText;
    ZRTextField* showFileSharingFieldText;
    // Buttons and boxes.
    ZRButton* changeMirroredResolutionButton;
    ZRButton* changeCapturedImagePath;
    ZRButton* setKeyboardAndMuouseShortcutButton;
    ZRButton* audioPathSelectButton;
    ZRCheckBox* disableScreenSaverCheckBox;
    ZRCheckBox* continuePlayVideoCheckBox;
    ZRCheckBox* volumeBoosterDuringCheckBox;
    ZRCheckBox* showFileSharingFieldCheckBox;

    // Texts, drop-down state from the phone's audio-path support; run once
    // after the view is made, like a nib load.
    void awakeFromNib();
    void setStringLocalize();
    // 484 plus the five wrapping texts' heights.
    double viewHeight() const;
    // Places the column; every drawing runs it first.
    void layoutViews();

    void updateViewsWhenNotSupportPSS(bool notSupported);
    void selectPathClick();
    void showDropListPath(bool show);
    void closeDropListWindow();
    bool isShowDropPathList() const { return m_isShowDropPathList; }
    platform::AttachedWindow* dropPathListWindow() const { return m_dropPathListWindow; }
    ZRTabelView* dropListPathTable() const { return m_dropListPathTable; }
    QStringList listPathConect() const { return m_listPathConect; }
    void tableViewDidClickedRow(ZRTabelView* tableView, int row) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFocusWindowChanged();

    ZRTabelView* m_dropListPathTable;
    QStringListModel* m_listModel;
    QStringList m_listPathConect;
    bool m_isShowDropPathList = true;
    QPointer<platform::AttachedWindow> m_dropPathListWindow;
    QMetaObject::Connection m_focusConnection;
    bool m_layingOut = false;
};
