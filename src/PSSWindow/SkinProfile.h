// The phone skin profile: skins (a picture, the phone screen's edges in it and
// the hardware-key hot spots) read from resources/skins/SkinProfile.xml, and
// the names of the skins the application ships.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct SkinButton {
    QString name; // "Menu", "Home" or "Back"; others are ignored by the skin
    int x = 0;    // centre, image pixels from the LCD's left edge
    int y = 0;    // centre, image pixels from the image's top edge
    int width = 0;
    int height = 0;
    bool operator==(const SkinButton&) const = default;
};

// The phone screen's edges in the skin image, pixels from its top-left corner.
struct SkinLCD {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    bool operator==(const SkinLCD&) const = default;
};

struct SkinEntry {
    QString name;
    QString image; // name of the skin picture in the image store
    SkinLCD lcd;
    QList<SkinButton> buttons;
    bool operator==(const SkinEntry&) const = default;
};

using SkinModel = QList<SkinEntry>;

namespace SkinProfile {

// Bounds of a document; a user may replace the file, so nothing beyond them is read.
inline constexpr qint64 kMaxFileBytes = 256 * 1024;
inline constexpr int kMaxDepth = 8;
inline constexpr int kMaxModels = 64;
inline constexpr int kMaxSkinsPerModel = 64;
inline constexpr int kMaxButtonsPerSkin = 16;
inline constexpr int kMaxAttributeLength = 256;
inline constexpr int kMaxInteger = 100000;

// The models of a document ("Skins" root, "Model" elements holding "Skin"
// elements), or none for a document that is malformed or beyond the bounds
// (logged).
std::optional<QList<SkinModel>> parse(const QByteArray& document);

// Leading digits of an attribute, clamped to 0..kMaxInteger; no digits read as 0.
int integerValue(const QString& text);

// The first skin of that name in each model; the last model holding one wins.
std::optional<SkinEntry> find(const QList<SkinModel>& models, const QString& name);

// The profile file the application reads, and a lookup that reads it afresh.
QString profilePath();
void setProfilePathForTesting(const QString& path); // empty: the resource again
std::optional<SkinEntry> load(const QString& name);

// The six skins; each has a landscape entry under its name + "_Land".
inline const QString kTabLandscape = QStringLiteral("Tab(Landscape)");
inline const QString kTabPortrait = QStringLiteral("Tab(Portrait)");
inline const QString kTabNewModel = QStringLiteral("Tab(NewModel)");
inline const QString kMobileTB = QStringLiteral("Mobile(TB)");
inline const QString kMobileNew = QStringLiteral("Mobile(New)");
inline const QString kMobileQuill = QStringLiteral("Mobile(Quill)");
inline const QString kLandscapeSuffix = QStringLiteral("_Land");

} // namespace SkinProfile
