#include "desktop/desktop_application.hpp"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include "desktop/plain_text.hpp"

namespace quorb {

void prepare_desktop_application(const QString& desktop_id) {
    QGuiApplication::setDesktopFileName(desktop_id);
    // A window that finds icon.ico in the working folder sets its own icon over this.
    if (QIcon::hasThemeIcon(desktop_id)) QApplication::setWindowIcon(QIcon::fromTheme(desktop_id));
    load_qt_translations(QLocale::system());
}

bool load_qt_translations(const QLocale& locale) {
    // "qt_<lang>" gathers the catalogues of Qt's modules.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void show_startup_error(const QString& message) {
    show_plain_message(nullptr, QMessageBox::Critical, QStringLiteral("エラー"), message);
}

}  // namespace quorb
