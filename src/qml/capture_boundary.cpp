#include "capture_boundary.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <chrono>

namespace ruvanta {

CaptureBoundary::CaptureBoundary(QQuickItem* parent)
    : QQuickItem(parent) {}

QCoro::Task<QImage> CaptureBoundary::captureImage() {
    const QSize size(qRound(width()), qRound(height()));
    if (size.isEmpty() || !window() || !window()->isVisible())
        co_return QImage();
    const QSharedPointer<QQuickItemGrabResult> grab = grabToImage(size);
    if (!grab)
        co_return QImage();
    // A window that is never drawn again (minimised) would keep the save waiting for ever.
    const auto ready = co_await qCoro(grab.data(), &QQuickItemGrabResult::ready, std::chrono::seconds(10));
    if (!ready)
        co_return QImage();
    QImage image = grab->image();
    image.setDevicePixelRatio(1.0);
    co_return image;
}

} // namespace ruvanta
