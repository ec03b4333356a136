// One listing of a phone node as the browser shows it: the rows and what the
// window takes from them. Made through the wrapper on any thread, applied on
// the main thread.
#pragma once

#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"

#include <QString>
#include <QVariantList>

struct MTPBrowserListing {
    MTP_COMMON_NODE* node = nullptr;
    int kind = 0;
    QVariantList rows;
    QString path;
    QString displayPath;
    // The phone's name, read with the listing: the title is made of it on
    // the main thread, which never asks the phone itself.
    QString friendlyName;
    // The title rule for the level (-1: the title stays).
    int titleApply = -1;

    // Lists node at path; a folder's rows come from storage.
    static MTPBrowserListing make(MTPSDKWrapper& wrapper, MTP_COMMON_NODE* node, const QString& path,
                                  MTP_STORAGE_NODE* storage);
};
