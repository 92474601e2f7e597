/*
 * Reads a local image file into m_image and paints it as the texture of a brush, so the rounded
 * edge is antialiased like any other shape. A new source or decode size reads the file again; a
 * new fill mode or item size only drops m_scaled, which the next paint rebuilds from m_image. All
 * four emit imageChanged, because paintedRect depends on them too.
 */
#include "rounded_image.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace ruvanta {

RoundedImage::RoundedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    load();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::setFillMode(FillMode mode) {
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    m_scaled = QImage();
    Q_EMIT fillModeChanged();
    Q_EMIT imageChanged();
    update();
}

void RoundedImage::setDecodeSize(const QSize& size) {
    if (size == m_decodeSize)
        return;
    m_decodeSize = size;
    Q_EMIT decodeSizeChanged();
    load();
}

void RoundedImage::load() {
    m_image = QImage();
    m_scaled = QImage();
    // Any other source, an empty one included, leaves m_image null, as an unreadable file does:
    // the implicit size becomes 0 by 0 and nothing is painted.
    if (m_source.isLocalFile()) {
        // The query part only marks a new version of the same file.
        QImageReader reader(m_source.toLocalFile());
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // Only ever shrinks, and keeps the shape: a 4000x3000 file with a decode size of 400x400
        // is read at 533x400, which still covers the box.
        if (m_decodeSize.isValid() && !m_decodeSize.isEmpty() && full.isValid() &&
            full.width() > m_decodeSize.width() && full.height() > m_decodeSize.height())
            reader.setScaledSize(full.scaled(m_decodeSize, Qt::KeepAspectRatioByExpanding));
        m_image = reader.read();
    }
    setImplicitSize(m_image.width(), m_image.height());
    Q_EMIT imageChanged();
    update();
}

QRectF RoundedImage::paintedRect() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QRectF box(0, 0, width(), height());
    if (m_fillMode == Cover)
        return box;
    // A 200x100 picture in a 100x100 item becomes 100x50, placed at (0, 25).
    QSizeF size = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void RoundedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_scaled = QImage();
        Q_EMIT imageChanged();
    }
}

void RoundedImage::paint(QPainter* painter) {
    const QRectF target = paintedRect();
    if (target.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QSize pixels = (target.size() * ratio).toSize();
    // The size check also catches a changed pixel ratio, which geometryChange does not report.
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        // Cover: the centred part of the picture with the target's shape.
        QRect part = m_image.rect();
        if (m_fillMode == Cover) {
            // For a 200x100 picture and a square target this gives 100x100, cut out from x = 50.
            const QSize cropped = target.size().scaled(QSizeF(m_image.size()), Qt::KeepAspectRatio).toSize();
            part = QRect(
                QPoint((m_image.width() - cropped.width()) / 2, (m_image.height() - cropped.height()) / 2),
                cropped);
        }
        m_scaled = m_image.copy(part).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QBrush brush(m_scaled);
    // A brush's texture starts at the item's origin and repeats; without the shift a letterboxed
    // picture would be drawn out of place and wrapped.
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y()));
    painter->setBrush(brush);
    if (m_radius > 0)
        painter->drawRoundedRect(target, m_radius, m_radius);
    else
        painter->drawRect(target);
}

} // namespace ruvanta
