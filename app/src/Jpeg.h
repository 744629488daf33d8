#pragma once
// Decodes a JPEG held in memory into an image, with libjpeg.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace ondavex {

// The decoded picture, or a null image with Error set when the data is
// not a JPEG libjpeg can read.
QImage DecodeJpeg(const QByteArray& Data, QString* Error = nullptr);

}  // namespace ondavex
