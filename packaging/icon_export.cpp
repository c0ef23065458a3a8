// Writes the program's icon, the picture the program draws by code for its windows, as PNG files
// of the sizes the hicolor icon theme asks for: sorvane-icon-export OUTDIR SIZE... writes
// OUTDIR/<SIZE>/sorvane.png for each size (8 to 1024 pixels). Sizes that are whole multiples of
// the icon's own 64 pixels are drawn at that pixel ratio, so their cells stay sharp; the others
// are drawn at 256 pixels and scaled down, since the picture's 2-pixel gaps between cells would
// vanish if drawn directly at 16 pixels. The program's picture is opaque (its windows' pictures
// have no alpha); here it is cut to a plate with rounded corners, transparent outside, as icons on
// a desktop are. Exits 0, or 1 with a message on standard error.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/icon_plate.h"
#include "platform/surface.h"
#include "render/render.h"

namespace {
// The icon drawn at ratio times its own size: a copy of its device pixels, null on failure.
QImage DrawAtRatio(int ratio) {
    SurfaceSetPixelRatio(ratio);
    Surface surface = nullptr;
    Bitmap bitmap = nullptr;
    if (SurfaceLoadResource(ICON_PICTURE, &surface, &bitmap) != 0) {
        std::fprintf(stderr, "sorvane-icon-export: the icon picture cannot be drawn\n");
        return QImage();
    }
    // The picture table has one number space for all pictures: a picture registered under the
    // icon's number by someone else (such as an order picture) would be written as the icon.
    int32_t logicalWidth = 0, logicalHeight = 0;
    uint32_t* pixels = nullptr;
    int32_t stride = 0, width = 0, height = 0;
    QImage image;
    if (SurfaceGetSize(surface, &logicalWidth, &logicalHeight) != 0 || logicalWidth != ICON_SIZE ||
        logicalHeight != ICON_SIZE) {
        std::fprintf(stderr,
                     "sorvane-icon-export: picture %d is %d x %d pixels, not the %d-pixel icon\n",
                     (int)ICON_PICTURE, (int)logicalWidth, (int)logicalHeight, (int)ICON_SIZE);
    } else if (SurfaceGetPixels(surface, &pixels, &stride, &width, &height) != 0 ||
               pixels == nullptr) {
        std::fprintf(stderr, "sorvane-icon-export: the icon picture has no pixels\n");
    } else {
        // Pixels are 0xFFRRGGBB words, which is QImage's ARGB32 in the machine's byte order.
        image = QImage(reinterpret_cast<const uchar*>(pixels), width, height, stride,
                       QImage::Format_ARGB32)
                    .copy();
    }
    SurfaceFree(surface, bitmap);
    return image;
}

int WriteSize(const QString& outDir, int size) {
    QImage image;
    if (size % ICON_SIZE == 0) {
        QImage drawn = DrawAtRatio(size / ICON_SIZE);
        if (!drawn.isNull()) image = IconOnPlate(drawn);
    } else {
        QImage large = DrawAtRatio(4);
        if (!large.isNull())
            image = IconOnPlate(large).scaled(size, size, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation);
    }
    if (image.isNull() || image.width() != size || image.height() != size) {
        std::fprintf(stderr, "sorvane-icon-export: no %d-pixel picture was made\n", size);
        return -1;
    }
    QString dir = outDir + "/" + QString::number(size);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "sorvane-icon-export: cannot make %s\n", qPrintable(dir));
        return -1;
    }
    QString path = dir + "/sorvane.png";
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "sorvane-icon-export: cannot write %s\n", qPrintable(path));
        return -1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sorvane-icon-export OUTDIR SIZE...\n");
        return 1;
    }
    RenderRegisterPictures();
    for (int i = 2; i < argc; i++) {
        char* end = nullptr;
        long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 8 || size > 1024) {
            std::fprintf(stderr, "sorvane-icon-export: not a size from 8 to 1024: %s\n", argv[i]);
            return 1;
        }
        if (WriteSize(QString::fromLocal8Bit(argv[1]), (int)size) != 0) return 1;
    }
    return 0;
}
