// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the screen of the current X display as a PNG: screengrab FILE.
// With X Y W H after it, also fails (exit 1) when more than half of that
// rectangle is black, as a window leaves an area it has not painted.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) return 2;
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!screen.save(QString::fromLocal8Bit(argv[1]))) return 1;
    if (argc == 2) return 0;

    const QRect rect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    const QImage image = screen.toImage().copy(rect);
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0) ++black;
    const qint64 all = qint64(image.width()) * image.height();
    std::printf("%lld of %lld pixels black\n", static_cast<long long>(black), static_cast<long long>(all));
    return all > 0 && black * 2 <= all ? 0 : 1;
}
