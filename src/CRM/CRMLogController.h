// Usage statistics of the application: runs, uses of its functions and
// connections, counted in memory, and the usage record written at quit as
// "Veloquin/usageData.plist" in the user's data folder for the crash reporter
// to upload.
#pragma once

#include "CRM/XMLPropertyList.h"
#include "Veloquin/ConnectionInfo.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>

// Function types.
extern const QString CRMFunctionTypePSS; // "PSS": mirroring
extern const QString CRMFunctionTypeKMS; // "KMS": keyboard and mouse sharing
extern const QString CRMFunctionTypeMediaShare; // "MediaShare"
extern const QString CRMFunctionTypeDocumentShare; // "DocumentShare"
// Connection kinds.
extern const QString CRMModeTypeUSB; // "USB"
extern const QString CRMModeTypeWIFI; // "WIFI"

class CRMLogController {
public:
    // What the record is built from; each source may be replaced (tests).
    struct Sources {
        // The application's short version ("3_0_1" style allowed).
        std::function<QString()> shortVersion;
        // The MAC address of the interface that identifies this computer,
        // pairs joined by ":"; none when it has none.
        std::function<std::optional<QString>()> macAddress;
        // The locale's two-letter country code; empty when unknown.
        std::function<QString()> countryCode;
        std::function<QString()> systemVersion;
        std::function<QDateTime()> now;
    };

    static CRMLogController& sharedInstance();
    CRMLogController();

    // Counts one run (once at launch).
    void didStartApp();
    // Counts one use of a function type.
    void didUseFunctionWithType(const QString& type);
    // Counts one connection by its kind and remembers the phone's model name.
    void didConnectWithInfo(const ConnectionInfo::Ptr& info);
    // Writes the record file; the counters stay.
    void saveAndReset();

    // The record, keys in the file's order.
    XMLPropertyList::OrderedDictionary buildCRMLog() const;
    // Writes the record; false when it was not written (no data folder, a failed write).
    bool saveCRMLogFile();

    // Adds one to the entry of the type, or appends {"va": type, "ct": 1}.
    static void countDataWithType(QVariantList& list, const QString& type);
    static void addNewDataWithType(QVariantList& list, const QString& type);

    // SHA-1 of the lower-case address text, Base64: a pseudonymous id that
    // stays the same for one address.
    static QString deviceIdWithMacAddress(const QString& macAddress);
    // "<data folder>/Veloquin/usageData.plist"; empty when there is no data folder.
    static QString usageFilePath();

    std::uint64_t runCounter() const { return m_runCounter; }
    QVariantList usages() const { return m_usages; }
    QVariantList connections() const { return m_connections; }
    QString deviceModelName() const { return m_deviceModelName; }

    void setSources(const Sources& sources);
    // Counters back to a new process's (tests).
    void resetCounters();

private:
    QString dottedVersion() const;

    std::uint64_t m_runCounter = 0;
    QVariantList m_usages;
    QVariantList m_connections;
    QString m_deviceModelName;
    Sources m_sources;
};
