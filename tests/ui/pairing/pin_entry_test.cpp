// PIN pairing: the PIN to address table, the fields' formatter, the 1 s
// button rule, the check against known phones, the find-device popup, and
// the connection guide that holds the panel.
#include "PairingTestUtil.h"
#include "QtTestUtil.h"
#include "RenderedInk.h"

#include "common/LocalExtensions.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/CustomPinTextField.h"
#include "ui/pairing/FirstLaunchGuide.h"
#include "ui/pairing/FirstLaunchPairingPanel.h"
#include "ui/pairing/PinCodeChecker.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/TextField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Each pair of hex digits becomes one part of the address: C0, A8, 01 and 14 give 192, 168, 1 and
// 20. Digits are accepted in either case.
TEST(PinCodeChecker, DecodesTwoHexGroupsIntoAnAddress)
{
    // The split "C0A" and "80114" holds the same eight digits as the valid first row, so its
    // refusal shows that the length of each group is checked, not just the total.
    const struct {
        QString first, second;
        std::optional<QString> address;
    } cases[] = {
        {"C0A8", "0114", QStringLiteral("192.168.1.20")},
        {"0A00", "0001", QStringLiteral("10.0.0.1")},
        {"ffff", "FFFF", QStringLiteral("255.255.255.255")},
        {"C0A", "80114", std::nullopt},   // not four and four
        {"C0A8", "011", std::nullopt},
        {"C0G8", "0114", std::nullopt},   // not hexadecimal
        {"+0A8", "0114", std::nullopt},   // a sign is no digit
        {"C0A80114", "", std::nullopt},   // pasted whole into one field
    };
    // The bar in the message keeps the two groups apart. Without it, a failure of "C0A" with
    // "80114" would print the same as one of "C0A8" with "0114".
    for (const auto& c : cases)
        EXPECT_EQ(PinCodeChecker::decodePin(c.first, c.second), c.address) << qPrintable(c.first + "|" + c.second);
}

// Input that does not fit is dropped as a whole, never cut to fit. A fifth character leaves the
// four already there, and letters outside A to F add nothing.
TEST(CustomTextFieldFormatter, UpperCasesHexAndRefusesTooLongWhole)
{
    CustomPinTextField field;
    field.insert(QStringLiteral("c0a"));
    EXPECT_EQ(field.text(), QStringLiteral("C0A"));
    field.insert(QStringLiteral("8"));
    field.insert(QStringLiteral("1")); // a fifth character
    EXPECT_EQ(field.text(), QStringLiteral("C0A8"));
    // Starting from an empty field shows that the long paste is not shortened: a cut to four would
    // leave "0A00" here.
    field.clear();
    field.insert(QStringLiteral("0A000001")); // a paste longer than four
    EXPECT_EQ(field.text(), QString());
    field.insert(QStringLiteral("zz"));
    EXPECT_EQ(field.text(), QString());
}

// The panel is declared last because members are destroyed in reverse order: it goes first, while
// the view it points to and the members its callbacks read still exist.
struct PanelFixture : ::testing::Test {
    pairingtest::Host host;
    FirstLaunchViewController view{&host, nullptr, std::make_unique<pairingtest::StillTicker>()};
    // The callbacks read these members afresh at each call, so a test can change them after the
    // panel has been built.
    QList<QVariantMap> listed;
    QStringList connected;
    bool dashboard = false;
    std::unique_ptr<FirstLaunchPairingPanel> panel;

    PanelFixture()
    {
        FirstLaunchPairingPanel::Services services;
        services.qrSources = {[] { return QStringList{QStringLiteral("192.168.1.2")}; }, QRcodeGenerator::knownSsid([] { return QString(); })};
        services.deviceLists = [this] { return listed; };
        services.recentlyDeviceInfo = [this] { return host.recent; };
        services.isDashBoardAppear = [this] { return dashboard; };
        services.willConnectByPinCode = [this](const QString& ip) { connected << ip; };
        // A short interval keeps the waits small. The dashboard test below also counts on it when
        // it waits 80 ms, which is four intervals.
        services.pinPollIntervalMs = 20;
        panel = std::make_unique<FirstLaunchPairingPanel>(&view, std::move(services));
        view.setFirstLaunchState(FirstLaunchScanning);
    }
    PinEntryView* entry() const { return panel->panel()->pinEntry; }
    // Sets the texts directly, without key events or focus. Code that follows the fields through
    // the poll sees the change at its next pass, so tests of the buttons have to wait.
    void type(const QString& first, const QString& second)
    {
        entry()->editPinText->setText(first);
        entry()->editSecondPinText->setText(second);
    }
};

// Both connect buttons, the one beside the fields and the one in the popup, need four characters
// in each field. Once the dashboard shows, the poll ends and the buttons no longer follow the
// typing.
TEST_F(PanelFixture, ButtonsFollowTheFieldsUntilTheDashboardShows)
{
    panel->startJobs();
    ZRButton* buttons[] = {entry()->btnPinConnect, panel->btnPinConnectInFindDevicePopUp};
    type("C0A8", "011");
    EXPECT_TRUE(vqtest::spinUntil([&] { return !buttons[0]->isEnabled(); }));
    // There is no second wait here: the popup's button has to be disabled by the time the first
    // one is.
    EXPECT_FALSE(buttons[1]->isEnabled());
    type("C0A8", "0114");
    EXPECT_TRUE(vqtest::spinUntil([&] { return buttons[0]->isEnabled() && buttons[1]->isEnabled(); }));
    // This time the first field is the short one, with three and four characters, so neither field
    // can be left out of the rule.
    type("C0A", "0114");
    EXPECT_TRUE(vqtest::spinUntil([&] { return !buttons[0]->isEnabled() && !buttons[1]->isEnabled(); }));

    dashboard = true;
    EXPECT_TRUE(vqtest::spinUntil([&] { return !panel->isPinPollRunning(); }));
    type("C0A8", "0114");
    // Nothing happens that could be waited for, so a fixed time has to pass. A poll still running
    // would have enabled the button within it, since the PIN is complete.
    vqtest::spinFor(80);
    EXPECT_FALSE(buttons[0]->isEnabled());
}

// decodePin is called directly, so the outcome does not hang on the state of a button. A PIN
// connects only if its address belongs to a listed device or to the recent phone.
TEST_F(PanelFixture, KnownAddressConnectsAndUnknownShowsTheFailure)
{
    listed = {pairingtest::node("Tab", "02:00:00:00:00:02", "10.0.0.1", "TABLET")};
    type("0A00", "0001");
    panel->decodePin();
    // Comparing the whole list also shows that one PIN leads to exactly one connection request.
    EXPECT_EQ(connected, QStringList{QStringLiteral("10.0.0.1")});

    // The recent phone is enough, with an empty list.
    listed.clear();
    host.recent = pairingtest::node("Ana", "02:00:00:00:00:01", "192.168.1.20");
    type("C0A8", "0114");
    panel->decodePin();
    EXPECT_EQ(connected.last(), QStringLiteral("192.168.1.20"));

    type("C0A8", "0115");
    panel->decodePin();
    // The two earlier connections are still the only ones.
    EXPECT_EQ(connected.size(), 2);
    EXPECT_TRUE(panel->panel()->showsPinFailure());
    QColor ink = vqtest::inkColour(panel->panel()->pinCodeDescription);
    EXPECT_TRUE(vqtest::sameColour(ink, Qt::black)) << qPrintable(ink.name());
    // A failed PIN empties both fields, so the next attempt starts from nothing.
    EXPECT_EQ(entry()->firstText(), QString());
    EXPECT_EQ(entry()->secondText(), QString());

    // A press in a field brings the instructions back in blue.
    QTest::mouseClick(entry()->editSecondPinText, Qt::LeftButton);
    EXPECT_FALSE(panel->panel()->showsPinFailure());
    ink = vqtest::inkColour(panel->panel()->pinCodeDescription);
    EXPECT_TRUE(vqtest::sameColour(ink, QColor(44, 163, 225))) << qPrintable(ink.name());
}

// The links and the PIN instructions show in their blue, the other texts in
// the screen's grey, and none of them shows itself again as a tool tip.
TEST_F(PanelFixture, TextsShowInTheirOwnColoursWithoutToolTips)
{
    const QColor blue(44, 163, 225), grey(0x44, 0x44, 0x44);
    const struct {
        const char* what;
        QWidget* field;
        QColor colour;
    } cases[] = {
        {"find-device link", view.unableFindDevice, blue},
        {"more-information link", panel->guide()->moreInforLink(), blue},
        {"PIN instructions", panel->panel()->pinCodeDescription, blue},
        {"QR instructions", panel->panel()->qrCodeDescription, grey},
        {"scanning text", view.availableDeviceLabel, grey},
    };
    for (const auto& c : cases) {
        // Names the table row in the failure output of both checks below.
        SCOPED_TRACE(c.what);
        const QColor ink = vqtest::inkColour(c.field);
        EXPECT_TRUE(vqtest::sameColour(ink, c.colour)) << qPrintable(ink.name());
        EXPECT_EQ(c.field->toolTip(), QString());
    }
}

TEST_F(PanelFixture, FourCharactersMoveTypingToTheSecondField)
{
    view.view()->show();
    view.view()->activateWindow();
    entry()->editPinText->setFocus();
    // Typed in lower case, so the upper-casing and the move to the next field are tested together.
    // The fourth character triggers the move.
    QTest::keyClicks(entry()->editPinText, QStringLiteral("c0a8"));
    EXPECT_EQ(entry()->firstText(), QStringLiteral("C0A8"));
    // The window's focus moved on (the offscreen window itself is never active).
    EXPECT_EQ(entry()->window()->focusWidget(), entry()->editSecondPinText);
    // keyClicks sends to the widget it is given, whatever has the focus, so this line shows only
    // that the second field takes the text. The focusWidget check above proves the move.
    QTest::keyClicks(entry()->editSecondPinText, QStringLiteral("0114"));
    EXPECT_EQ(entry()->secondText(), QStringLiteral("0114"));
}

// There is a single PIN row, which the popup borrows: opening moves it into the popup's view and
// hides its own connect button, and closing gives it back, shows the button again and clears the
// text.
TEST_F(PanelFixture, FindDevicePopupOpensOnceAndClosingEmptiesTheFields)
{
    view.view()->show();
    panel->openFindDevicePopup();
    // The second call must leave the open popup as it is, so that the single close below is enough
    // to return the row and enable the link.
    panel->openFindDevicePopup();
    EXPECT_TRUE(panel->isFindDevicePopupOpen());
    EXPECT_FALSE(view.unableFindDevice->isEnabled());
    EXPECT_EQ(entry()->parentWidget(), panel->findDevicesPopupView());
    EXPECT_TRUE(entry()->btnPinConnect->isHidden());

    // Filled in so that the check for an empty field at the end has something to prove.
    type("C0A8", "0114");
    // A state change closes the popup first.
    view.setFirstLaunchState(FirstLaunchDeviceList);
    // The view already has its new state when the panel is told about it.
    panel->firstLaunchStateChanged();
    EXPECT_FALSE(panel->isFindDevicePopupOpen());
    EXPECT_TRUE(view.unableFindDevice->isEnabled());
    EXPECT_EQ(entry()->parentWidget(), panel->panel());
    EXPECT_FALSE(entry()->btnPinConnect->isHidden());
    EXPECT_EQ(entry()->firstText(), QString());
}

TEST_F(PanelFixture, GuideStepsOpenInPlaceAndTheThirdHoldsTheCodes)
{
    view.view()->show();
    FirstLaunchGuide* guide = panel->guide();
    ListContainerView* container = guide->guideVeloquinView()->containerView();
    // Looked up again at each use instead of being kept, so the checks after the restart see the
    // items present at that time. Only direct children count, which leaves out anything nested
    // inside a step.
    const auto sections = [&] {
        return container->findChildren<ExpandableItemView*>(Qt::FindDirectChildrenOnly);
    };
    ASSERT_EQ(sections().size(), 3);
    EXPECT_EQ(sections()[0]->title(), localizedString("NAS_SCAN_OPEN_VELOQUIN"));
    EXPECT_EQ(sections()[2]->title(), localizedString("NAS_SCAN_SELECT_DEVICE"));
    // The steps have indexes 0 to 2. Index 3 is the row with the link, which has a view but no
    // title.
    EXPECT_EQ(guide->expandableListTitleAtIndex(nullptr, 3), QString());
    EXPECT_EQ(guide->expandableListViewAtIndex(nullptr, 3), guide->moreInforView());
    EXPECT_TRUE(view.scanToConnect->isHidden()) << "the guide says it instead";
    // isVisibleTo asks whether the panel would show if the step's view were shown, so it holds
    // here although the step is still closed.
    EXPECT_TRUE(panel->panel()->isVisibleTo(guide->guideViews()[2]));

    // Every step closed: the three headers and the link fill the guide without scrolling.
    EXPECT_EQ(container->height(), guide->guideVeloquinView()->height());
    sections()[2]->disclosureButton()->click();
    EXPECT_TRUE(panel->panel()->isVisibleTo(view.view()));
    QScrollArea* scroll = guide->guideVeloquinView()->expandSrollView();
    // The step's lower edge lines up with that of the viewport. QRect::bottom() is one less than
    // top plus height, hence the + 1: a step ending at 700 in a viewport 500 high gives a scroll
    // value of 200.
    EXPECT_EQ(scroll->verticalScrollBar()->value(),
              sections()[2]->geometry().bottom() + 1 - scroll->viewport()->height()) << "the opened step scrolls into view";
    EXPECT_EQ(guide->moreInforView()->height(), ExpandableItemView::kExpandedMoreInfoHeight);
    EXPECT_GT(container->height(), guide->guideVeloquinView()->height()) << "an open third step scrolls";

    pairingtest::click(guide->moreInforLink());
    EXPECT_EQ(host.faqOpened, 1);

    // Scanning again: the guide starts over with every step closed; the
    // find-device popup still borrows and returns the PIN row.
    panel->openFindDevicePopup();
    view.setFirstLaunchState(FirstLaunchScanning);
    panel->firstLaunchStateChanged();
    ASSERT_EQ(sections().size(), 3);
    for (ExpandableItemView* section : sections())
        EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(entry()->parentWidget(), panel->panel());
    EXPECT_EQ(container->height(), guide->guideVeloquinView()->height());
}

} // namespace
