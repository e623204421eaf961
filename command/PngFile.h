#pragma once

// A picture of a command written as a PNG file: encoded in memory, then
// written complete or not at all, as every file the programs write. For the
// commands built with QtGui only.

#include "io/FileWriting.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string>

namespace orvane {

inline bool writePng(const QImage& image, const std::string& fileName)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    return replaceFile(fileName, std::string(png.constData(), std::size_t(png.size()))).ok();
}

} // namespace orvane
