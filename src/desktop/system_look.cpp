#include "desktop/system_look.hpp"

#include <QApplication>
#include <QPalette>
#include <QtGlobal>

#include "support/platform/environment.hpp"

namespace quorb {

void follow_system_dark_mode() {
#ifdef Q_OS_WIN
    // 2: dark title bars and the dark palette, when the system is in dark mode.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("windows:darkmode=2"));
    // Read as the application starts, like -style: a style set later keeps its own
    // light palette.
    if (system_prefers_dark_mode() && qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        qputenv("QT_STYLE_OVERRIDE", QByteArrayLiteral("Fusion"));
#endif
}

bool dark_palette() {
    const QPalette palette = QApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QStringList ui_font_families() {
    return {QStringLiteral("Meiryo"), QStringLiteral("Yu Gothic UI"),
            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
            QStringLiteral("IPAexGothic")};
}

QStringList log_font_families() {
    return {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Noto Sans Mono"), QStringLiteral("Liberation Mono")};
}

QString css_font_families(const QStringList& families, const QString& fallback) {
    QStringList quoted;
    for (const QString& family : families) quoted << QLatin1Char('"') + family + QLatin1Char('"');
    quoted << fallback;
    return quoted.join(QStringLiteral(", "));
}

}  // namespace quorb
