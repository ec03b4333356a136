// The Exec key of a desktop entry: quoting one argument by the desktop-entry
// rules (as the key's string value) and reading the arguments back.
#pragma once

#include <QString>
#include <QStringList>

namespace DesktopEntryExec {

// One argument as written in the file, string-value escapes included.
QString quoteArgument(const QString& argument);

// The arguments of an Exec value as it stands in the file; field codes other
// than "%%" are kept as written.
QStringList splitArguments(const QString& value);

} // namespace DesktopEntryExec
