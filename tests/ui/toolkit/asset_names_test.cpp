#include "platform/ImageStore.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRMatrix.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {
// Every image name the toolkit's cells and views ask for.
QSet<QString> namesTheToolkitDraws()
{
    QSet<QString> names;
    auto collect = [&](ZRImageButtonCell& cell, int lastState) {
        for (int state = 0; state <= lastState; ++state) {
            cell.setButtonState(state);
            if (!cell.imageFileNameWithState().isEmpty())
                names << cell.imageFileNameWithState();
        }
    };
    for (int kind = 0; kind <= 23; ++kind) {
        ZRDashBoardButtonCell cell;
        cell.setDashBoardType(kind);
        collect(cell, 4);
        cell.setIsLoaded(true);
        collect(cell, 0);
    }
    for (int kind = 0; kind <= 11; ++kind) {
        ZRFullScreenButtonCell cell;
        cell.setFullScreenButtonType(kind);
        collect(cell, 4);
    }
    for (int kind = 0; kind <= 7; ++kind) {
        ZRToolbarButtonCell cell;
        cell.setToolBarType(kind);
        collect(cell, 4);
    }
    for (int kind = 0; kind <= 6; ++kind) {
        ZRControlButtonCell cell;
        cell.setControlType(kind);
        collect(cell, 2);
    }
    for (int kind = 0; kind <= 1; ++kind) {
        ZRFunctionButtonCell cell;
        cell.setFunctionType(kind);
        collect(cell, 3);
    }
    VQBlockIconButtonCell block;
    collect(block, 0);
    for (int state = 0; state <= 2; ++state) {
        ZRClearButtonCell clear;
        clear.setButtonState(state);
        names << clear.imageFileNameWithState();
    }
    for (int kind = 0; kind <= 1; ++kind)
        for (int state : {0, 1, 2, 4})
            for (int position = 1; position <= 3; ++position) {
                ZRRoundRectButtonCell cell;
                cell.setRoundRectType(kind);
                cell.setButtonState(state);
                names << cell.imageFileNameWithPosition(position);
            }
    for (int kind = 0; kind <= 3; ++kind)
        for (int state = 0; state <= 2; ++state) {
            DownUpControlButtonCell cell;
            cell.setDownUpType(kind);
            cell.setButtonState(state);
            names << cell.imageFileNameWithState();
        }
    for (bool checked : {false, true})
        for (int state = 0; state <= 3; ++state) {
            ZRCheckBoxCell cell;
            cell.setChecked(checked);
            cell.setButtonState(state);
            names << cell.checkBoxImageSet();
        }
    for (int state = 0; state <= 2; ++state)
        for (const QVariant& name : ZRRadioButtonCell::radioImageSetWithState(state))
            names << name.toString();
    for (const char* border : {"dash_title_frame", "dash_frame", "dashboard_drop_bg", "call_popup_bg"})
        for (int n = 1; n <= 8; ++n)
            names << QStringLiteral("%1_%2").arg(border).arg(n, 2, 10, QLatin1Char('0'));
    for (int n = 1; n <= 3; ++n) {
        names << QStringLiteral("dash_frame_l_%1").arg(n, 2, 10, QLatin1Char('0'));
        names << QStringLiteral("btn_bg_nor_%1").arg(n, 2, 10, QLatin1Char('0'));
    }
    names << "dashboard_music_bg" << "bubble_popup_bg_06" << "bubble_popup_bg_07" << "bubble_popup_bg_10";
    for (const QString& name : CyclingImageView::frameNamesForPrefix("Loading_00") +
                                   CyclingImageView::frameNamesForPrefix("Loading_connecting_00") +
                                   NASSequenceImageView::sequenceNames("arrow_00", 17) +
                                   NASSequenceImageView::sequenceNames("launch_sync_00", 4))
        names << name;
    return names;
}
}  // namespace

TEST(ToolkitAssets, EveryNameTheToolkitDrawsHasAnImage)
{
    const QSet<QString> names = namesTheToolkitDraws();
    QStringList missing;
    for (const QString& name : names)
        if (!platform::ImageStore::sharedInstance().contains(name))
            missing << name;
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(missing.join(", "));
    EXPECT_GT(names.size(), 600);
}
