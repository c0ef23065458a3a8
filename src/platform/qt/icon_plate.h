// The program's icon as desktops show icons: the picture the program draws by code is opaque (its
// windows' pictures have no alpha), so it is cut to a plate with rounded corners, transparent
// outside. Shared by the window icon and the exported icon files, so both look alike.
#pragma once
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Corner radius of the plate, of the icon's width: 15 of the drawn picture's 64 pixels. Above
// 13.7 of 64 the plate leaves the 16-pixel icon's corner pixel wholly transparent; below 16 of 64
// it trims only the outer corners of the four corner cells.
constexpr double kIconCornerRadius = 15.0 / 64.0;

// The opaque picture cut to the rounded plate, with antialiased edges: premultiplied alpha, so
// a later smooth scaling mixes no black from the transparent part into the edge.
inline QImage IconOnPlate(const QImage& opaque) {
    QImage plate(opaque.size(), QImage::Format_ARGB32_Premultiplied);
    plate.fill(Qt::transparent);
    QPainter painter(&plate);
    painter.setRenderHint(QPainter::Antialiasing);
    double radius = kIconCornerRadius * opaque.width();
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, opaque.width(), opaque.height()), radius, radius);
    painter.fillPath(path, QBrush(opaque));
    painter.end();
    return plate;
}
