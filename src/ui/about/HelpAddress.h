// The online help's address: the help base (a setting), the page locale
// chosen from the user's language and country, and "/start_here.html". Only
// https bases are used (plain http only on the loopback network, for tests),
// and only http or https addresses are ever handed to the browser.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace HelpAddress {

inline const QString kBaseAddressKey = QStringLiteral("HelpServerBaseAddress");
// Registered default until the product's help host is known: the reserved ".invalid" domain.
inline const QString kDefaultBaseAddress = QStringLiteral("https://help.veloquin.invalid/veloquin/linux/");

void registerDefaults();

// language: a localisation such as "en", "pt", "zh-Hant"; country: an ISO code such as "US".
QString pageLocale(const QString& language, const QString& country);
// None when the base is no https address (or http on 127.0.0.0/8).
std::optional<QUrl> helpURL(const QString& base, const QString& pageLocale);
// The address for the user's preferred localisation and the current locale's country.
std::optional<QUrl> getHelpURL();
// Hands an http or https address to the desktop's browser; false for anything else.
bool openInBrowser(const QUrl& url);

}  // namespace HelpAddress
