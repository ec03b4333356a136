#include "ToolkitTestUtil.h"

#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRMatrix.h"

#include <QSignalSpy>
#include <QTest>

TEST(ZRCheckBoxCell, ImageNameByValueAndState)
{
    struct Case {
        bool checked;
        int state;
        const char* expected;
    };
    const Case cases[] = {
        {false, 0, "setting_check_button_off"},       {true, 0, "setting_check_button_on"},
        {true, 1, "setting_check_button_on_over"},    {false, 2, "setting_check_button_on_press"},
        {true, 2, "setting_check_button_off_press"},  {true, 3, "setting_check_button_on_dis"},
        {false, 4, ""},
    };
    for (const Case& c : cases) {
        ZRCheckBoxCell cell;
        cell.setChecked(c.checked);
        cell.setButtonState(c.state);
        EXPECT_EQ(cell.checkBoxImageSet(), QString::fromLatin1(c.expected)) << c.checked << "/" << c.state;
    }
}

TEST(ZRCheckBox, ClickChecksTellsTheDelegateAndShowsThePressedImageUntilLeave)
{
    struct Delegate : ZRcheckBoxDelegate {
        std::vector<bool> told;
        void checkBoxDidClick(bool checked) override { told.push_back(checked); }
    } delegate;
    ZRCheckBox box("Start at login");
    box.resize(120, 20);
    box.setCheckBoxDelegate(&delegate);
    QSignalSpy clicked(&box, &ZRCheckBox::clicked);

    tktest::sendEnter(box);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(box.checked());
    EXPECT_EQ(delegate.told, std::vector<bool>{true});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_off_press");

    tktest::sendLeave(box);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on");

    box.setChecked(false);
    EXPECT_EQ(delegate.told, (std::vector<bool>{true, false})) << "owners' changes are told too";
}

TEST(ZRCheckBox, DisabledBoxRestsOnItsDisabledImageAndStillShowsItsHoverImage)
{
    ZRCheckBox box;
    box.setChecked(true);
    box.setEnabled(false);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on_dis");
    tktest::sendEnter(box);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on_over");
    tktest::sendLeave(box);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on_dis");
    // An owner resetting every box to its normal state leaves a disabled one disabled.
    box.setCheckBoxState(0);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on_dis");
    box.setEnabled(true);
    EXPECT_EQ(box.cell().checkBoxImageSet(), "setting_check_button_on");
}

TEST(ZRRadioButtonCell, ImageSetsByState)
{
    EXPECT_EQ(ZRRadioButtonCell::radioImageSetWithState(1).value("off").toString(), "radio_off_over");
    EXPECT_EQ(ZRRadioButtonCell::radioImageSetWithState(2).value("on").toString(), "radio_on_dis");
    EXPECT_TRUE(ZRRadioButtonCell::radioImageSetWithState(3).isEmpty());
    ZRRadioButtonCell cell;
    cell.setRadioButtonState(3);
    EXPECT_EQ(cell.imageName(), "");
}

TEST(ZRMatrix, DisabledRowsShowDisabledImagesAndIgnoreHover)
{
    ZRMatrix matrix;
    matrix.resize(200, 40);
    matrix.show();
    matrix.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&matrix));

    QTest::mouseMove(&matrix, QPoint(10, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), matrix.mapToGlobal(QPointF(10, 5)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(&matrix, &move);
    EXPECT_EQ(matrix.cellAtRow(0).imageName(), "radio_off_over");

    matrix.setEnabled(false);
    EXPECT_EQ(matrix.cellAtRow(0).imageName(), "radio_off_dis");
    EXPECT_EQ(matrix.cellAtRow(1).alternateImageName(), "radio_on_dis");
    QMouseEvent moveDown(QEvent::MouseMove, QPointF(10, 30), matrix.mapToGlobal(QPointF(10, 30)), Qt::NoButton,
                         Qt::NoButton, {});
    QApplication::sendEvent(&matrix, &moveDown);
    EXPECT_EQ(matrix.cellAtRow(1).imageName(), "radio_off_dis");

    matrix.setEnabled(true);
    EXPECT_EQ(matrix.cellAtRow(0).imageName(), "radio_off");
    EXPECT_EQ(matrix.cellAtRow(1).imageName(), "radio_off");
}

TEST(ZRMatrix, PressSelectsTheRowAndShowsItsHoverImage)
{
    ZRMatrix matrix;
    matrix.resize(200, 40);
    QSignalSpy clicked(&matrix, &ZRMatrix::clicked);
    QTest::mousePress(&matrix, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(matrix.selectedRow(), 1);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(matrix.cellAtRow(1).alternateImageName(), "radio_on_over");
    QTest::mouseRelease(&matrix, Qt::LeftButton, {}, QPoint(10, 30));
}
