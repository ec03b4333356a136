// The name dialog's rules as plain functions: the 50-character limit on the
// base name, the duplicate and forbidden-character refusals, and the
// extension a file keeps when the new name has none.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace MTBRenameRules {

constexpr int kMaxBaseLength = 50;

// The part after the last "." (none for a name starting with its only dot).
QString extensionOf(const QString& name);
QString withoutExtension(const QString& name);

// After a change of the field: the text the field should show instead, or
// none when it stays. Files are measured without their extension.
std::optional<QString> lengthRule(const QString& fieldText, bool isFolder);
// Another name of the folder equals the entered one in any letter case; the
// item's own name (exact comparison) never counts.
bool isDuplicate(const QString& entered, const QString& originalName, const QStringList& names);
// \ / : * ? " < > | anywhere in the name.
bool hasForbiddenCharacter(const QString& entered);
// The accepted name: a file renamed without an extension keeps its old one.
QString acceptedName(const QString& entered, const QString& originalName, bool isFolder);

} // namespace MTBRenameRules
