#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace ruvanta {

// An image file drawn with rounded corners, either whole inside the item (Fit)
// or covering it with the overflow cropped (Cover). The file is read again
// whenever `source` changes, even when only its query part does: a page gives
// a new address when the file behind it was rewritten.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    // Decode no larger than needed to cover this size (an empty size: the whole picture).
    Q_PROPERTY(QSize decodeSize READ decodeSize WRITE setDecodeSize NOTIFY decodeSizeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    // Where the picture lands inside the item, in item coordinates.
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY imageChanged)
public:
    enum FillMode { Fit, Cover };
    Q_ENUM(FillMode)

    explicit RoundedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    qreal radius() const { return m_radius; }
    FillMode fillMode() const { return m_fillMode; }
    QSize decodeSize() const { return m_decodeSize; }
    bool loaded() const { return !m_image.isNull(); }
    QSize imageSize() const { return m_image.size(); }
    QRectF paintedRect() const;

    void setSource(const QUrl& source);
    void setRadius(qreal radius);
    void setFillMode(FillMode mode);
    void setDecodeSize(const QSize& size);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void fillModeChanged();
    void decodeSizeChanged();
    void imageChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void load();

    QUrl m_source;
    qreal m_radius = 0;
    FillMode m_fillMode = Fit;
    QSize m_decodeSize;
    QImage m_image;
    // The picture scaled for the last paint, kept while nothing changes.
    QImage m_scaled;
};

} // namespace ruvanta
