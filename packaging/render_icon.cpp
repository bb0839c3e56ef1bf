// Renders the logo into the PNG sizes of the hicolor icon theme, at build time:
//   kiv_render_icon <logo.svg> <icon name> <hicolor dir> <size>...
// writes <hicolor dir>/<size>x<size>/apps/<icon name>.png for each size.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Returns 2 for a wrong command line, and 1 for a logo that cannot be read or an image that cannot
// be written. Sizes are handled in order, so PNGs written before a failure stay on disk.
int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: kiv_render_icon <logo.svg> <icon name> <hicolor dir> <size>...\n");
        return 2;
    }
    QSvgRenderer logo(QString::fromLocal8Bit(argv[1]));
    if (!logo.isValid()) {
        std::fprintf(stderr, "kiv_render_icon: %s is not a readable SVG image\n", argv[1]);
        return 1;
    }
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QDir hicolor(QString::fromLocal8Bit(argv[3]));
    for (int i = 4; i < argc; ++i) {
        // toInt() gives 0 for text that is no number, so one test rejects "abc", 0 and negative
        // sizes.
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "kiv_render_icon: %s is not a size\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, and the logo is blended over whatever is there.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        logo.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        // Both %1 markers take the same number: 48 gives "48x48/apps".
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = hicolor.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!hicolor.mkpath(dir) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "kiv_render_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
