#pragma once

#include "services/capture_source.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace ruvanta {

// The part of a page that a poster is made of: renders its children into an
// image of its own size in logical pixels, whatever the screen's pixel ratio.
class CaptureBoundary : public QQuickItem, public CaptureSource {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CaptureBoundary(QQuickItem* parent = nullptr);

    // A null image when the item is on no shown window or the window never renders.
    QCoro::Task<QImage> captureImage() override;
};

} // namespace ruvanta
