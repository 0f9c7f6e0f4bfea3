// The start-up steps both programs share: entry id, Qt's translations, the error box.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "desktop/desktop_application.hpp"

using namespace quorb;

// QTest runs the private slots as tests, in the order declared.
class DesktopApplicationTest : public QObject {
    Q_OBJECT

  private slots:
    void names_the_desktop_entry() {
        prepare_desktop_application(TALLYGLASS_DESKTOP_ID);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("io.quorb.Tallyglass"));
    }

    // Standard buttons come from Qt's own catalogue; before it is loaded they read "Yes".
    void standard_buttons_speak_the_loaded_language() {
        QVERIFY(load_qt_translations(QLocale(QLocale::Japanese, QLocale::Japan)));
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Open);
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text(), QStringLiteral("いいえ(&N)"));
        QCOMPARE(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("開く"));
    }

    void startup_error_is_a_modal_box() {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Queued before the box opens because show_startup_error blocks until the box is closed.
        // The timer fires inside the box's own event loop, where the box is the active modal
        // widget. Capturing locals by reference works since they outlive that call.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Closes the box so that the blocked call returns. The title, text and icon are copied
            // out first, as the box may be gone afterwards.
            box->accept();
        });
        show_startup_error(QStringLiteral("config.ini: 不正な値"));
        QCOMPARE(title, QStringLiteral("エラー"));
        QCOMPARE(text, QStringLiteral("config.ini: 不正な値"));
        QCOMPARE(icon, QMessageBox::Critical);
    }
};

// Creates the QApplication before any slot runs; the widgets used above need one.
QTEST_MAIN(DesktopApplicationTest)
#include "desktop_application_test.moc"
