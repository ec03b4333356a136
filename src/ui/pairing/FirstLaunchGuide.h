// The three-step connection guide under the scanning row of the first-launch
// view: open Veloquin on the phone, turn on Wi-Fi, choose the phone or pair by
// QR code or PIN; each step opens in place, and a link to more information
// follows them.
#pragma once

#include "phone_features/ExpandableListView.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class ConnectionPanelView;
class QLabel;
class TextField;
namespace platform {
class View;
}

class FirstLaunchGuide : public QObject, public ExpandableListDataSource, public ExpandableListGuide {
    Q_OBJECT
public:
    static constexpr double kStepWidth = 320;

    // The guide fills `parent` below `top` (Qt orientation); the panel moves
    // into the third step. moreInformation runs on a click of the link.
    FirstLaunchGuide(QWidget* parent, double top, ConnectionPanelView* panel, std::function<void()> moreInformation,
                     QObject* owner = nullptr);
    ~FirstLaunchGuide() override;

    // Entering the scanning state: this guide is the list's source again and
    // it reloads, every step closed.
    void reload();

    ExpandableListView* guideVeloquinView() const { return m_list; }
    QLabel* moreInforLink() const { return m_moreInforLink; }
    QWidget* fourthSeperate() const { return m_fourthSeperate; }

    int numberOfViewsInExpandableList(ExpandableListView* list) override;
    int numberOfViewsInFixedList(ExpandableListView* list) override;
    QString expandableListTitleAtIndex(ExpandableListView* list, int index) override;
    QWidget* expandableListViewAtIndex(ExpandableListView* list, int index) override;
    QWidget* fixedListViewAtIndex(ExpandableListView* list, int index) override;
    std::array<QWidget*, 3> guideViews() override;
    QWidget* moreInforView() override;
    // With every step closed the link's view takes the room left, so the
    // closed guide fits without scrolling.
    int moreInforHeight(bool anyStepOpen) const override;

private:
    platform::View* stepView(const char* descriptionKey, double height);
    void showOpenedStep(QWidget* section);

    QPointer<ExpandableListView> m_list;
    QPointer<ConnectionPanelView> m_panel;
    platform::View* m_openVeloquinGuideView = nullptr;
    platform::View* m_turnOnWifiGuideView = nullptr;
    platform::View* m_selectTheDeviceGuideView = nullptr;
    QWidget* m_moreInforView = nullptr;
    QLabel* m_moreInforLink = nullptr;
    QWidget* m_fourthSeperate = nullptr;
};
