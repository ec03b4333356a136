// Text rules of the notification bubble, apart from its widgets.
#pragma once

#include <QString>

namespace BubbleTexts {
constexpr int kMaxMessageLength = 160;
// A message above 160 characters keeps its first 157 and "...".
QString cutMessage(const QString& text);
// An alarm's description: its first comma-separated part, or the first two
// joined by a comma.
QString alarmDescription(const QString& description);
} // namespace BubbleTexts
