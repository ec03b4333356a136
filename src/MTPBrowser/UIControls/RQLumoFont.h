// The browser's one font and text-attribute registry: the application font at
// a pixel size, and the attribute groups of the outlined text field.
#pragma once

#include <QColor>
#include <QFont>

#include <optional>

struct LumoTextAttributes {
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal firstLineHeadIndent = 0;
};

class RQLumoFont {
public:
    // Field text and field placeholder.
    static constexpr int kFieldText = 41;
    static constexpr int kFieldPlaceholder = 42;

    static RQLumoFont& sharedInstance();

    // None for a key that was never registered.
    std::optional<LumoTextAttributes> attributedStringForType(int key) const;
    // The application's face at that pixel size, bold or regular.
    static QFont fontWithPixelSize(double size, bool bold);

private:
    RQLumoFont() = default;
};
