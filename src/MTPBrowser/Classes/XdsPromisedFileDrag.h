// Drag-out over X11 direct save: the drop target (a file manager's folder)
// names its folder and the browser writes the files there. Targets without
// direct save, and sessions without X11, take no drop.
#pragma once

#include "MTPBrowser/Classes/MTPPromisedFileDrag.h"

class XdsPromisedFileDrag final : public MTPPromisedFileDrag {
public:
    void beginDrag(QWidget* source, const QString& name, const QImage& image,
                   std::function<void(const QUrl& destination)> dropped) override;
};
