// The uninstaller's texts: its own table, then "DefaultLocalizable", then the
// key itself.
#pragma once

#include <QString>

QString LM_LocalizedStringWithKey(const QString& key);
// The text of the key with "%@" filled with the product name.
QString LM_ProductText(const QString& key);
