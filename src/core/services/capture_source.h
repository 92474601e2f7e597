#pragma once

#include <QCoro/QCoroTask>
#include <QImage>

namespace ruvanta {

// Something on screen that renders what it shows into an image, one image
// pixel per logical pixel. A null image means the rendering failed.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual QCoro::Task<QImage> captureImage() = 0;
};

} // namespace ruvanta
