#include "desktop/desktop_application.hpp"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <utility>

#include "desktop/plain_text.hpp"

namespace quorb {

void prepare_desktop_application(const QString& desktop_id) {
    QGuiApplication::setDesktopFileName(desktop_id);
    // A window that finds icon.ico in the working folder sets its own icon over this.
    if (QIcon::hasThemeIcon(desktop_id)) QApplication::setWindowIcon(QIcon::fromTheme(desktop_id));
    load_qt_translations(QLocale::system());
}

bool load_qt_translations(const QLocale& locale) {
    // Qt's own folder holds "qt_<lang>", which gathers the catalogues of Qt's modules; a
    // program shipped with its DLLs (Windows) carries the base module's alone, in
    // "translations" beside itself.
    const std::pair<QString, QString> places[] = {
        {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("qt")},
        {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
         QStringLiteral("qtbase")},
    };
    for (const auto& [folder, catalogue] : places) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, catalogue, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

void show_startup_error(const QString& message) {
    show_plain_message(nullptr, QMessageBox::Critical, QStringLiteral("エラー"), message);
}

}  // namespace quorb
