// Opens an address the phone sent in the user's default handler, only for the
// schemes the caller allows; every refusal is logged and nothing else happens.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class PhoneUrlOpener {
public:
    // Schemes a shared web address may use.
    static const QStringList webSchemes; // http, https
    // Schemes a shared media item may use.
    static const QStringList mediaSchemes; // http, https, rtsp

    // Answers whether the address was handed to the desktop.
    static bool open(const QString& address, const QStringList& allowedSchemes);
};

} // namespace platform
