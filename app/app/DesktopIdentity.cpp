#include "app/DesktopIdentity.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>

namespace quorvex::gui {

namespace {

// The program's mark drawn at each size: a key on the CA's blue. Drawn rather
// than read from an image so the window has it without image plugins.
QPixmap drawnMark(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 64.0, side / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(22, 32), 11, 11);
    painter.drawRect(QRectF(30, 29, 24, 6));
    painter.drawRect(QRectF(44, 35, 4, 7));
    painter.drawRect(QRectF(50, 35, 4, 9));
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.drawEllipse(QPointF(19, 32), 4, 4);
    return pixmap;
}

}  // namespace

QIcon programIcon() {
    QIcon drawn;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) drawn.addPixmap(drawnMark(side));
    // The icon installed with the desktop entry wins when the theme has it.
    return QIcon::fromTheme(QString::fromLatin1(kDesktopFileName), drawn);
}

bool installRussianQtTranslations(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}

void setUpDesktopApplication(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Ostrelin"));
    QApplication::setApplicationName(QStringLiteral("quorvex"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QApplication::setWindowIcon(programIcon());
    installRussianQtTranslations(app);
}

}  // namespace quorvex::gui
