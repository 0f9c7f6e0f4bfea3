// Text from files in widgets: shown as its characters, never read as markup, so an
// <img src> in a record loads nothing.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "common/file_watch.hpp"
#include "common/hostile_markup.hpp"
#include "desktop/plain_text.hpp"

using namespace quorb;

using quorb::test::hostile_markup;
using quorb::test::when_box_shows;

// The tests about images share one file and start a fresh FileWatch before a widget gets its text,
// so opened() covers loads by that test alone. The test that reads markup on purpose is the
// control: without it, a watch that saw nothing would let the others pass.
class PlainTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set once by initTestCase. Both the text shown and the text expected are built from this
    // path.
    QString image_;

  private slots:
    // Qt Test runs this before the test functions, and skips them if the QVERIFY here fails.
    void initTestCase() {
        image_ = dir_.filePath("watched.png");
        QVERIFY(quorb::test::write_watched_image(image_));
    }

    // The watch itself sees Qt load the image of a label that reads markup.
    void rich_label_would_load_the_image() {
        const quorb::test::FileWatch watch(image_.toStdString());
        // No format is set, so the label keeps Qt::AutoText and decides from the text itself that
        // it is markup.
        QLabel label(hostile_markup(image_));
        (void)label.grab();
        // grab() renders the label without showing a window, which forces the layout that opens
        // the image.
        QVERIFY(watch.opened());
    }

    void plain_label_shows_the_characters_and_loads_nothing() {
        const quorb::test::FileWatch watch(image_.toStdString());
        QLabel label;
        set_plain_text(label, hostile_markup(image_));
        (void)label.grab();
        // text() returns the string as it was set in either format, so the format needs a check of
        // its own.
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.text(), hostile_markup(image_));
        QVERIFY(!watch.opened());
    }

    void tool_tip_shows_the_characters() {
        const quorb::test::FileWatch watch(image_.toStdString());
        QTextDocument tip;
        // The tip is parsed as HTML here, so getting the same characters back from toPlainText()
        // shows that the markup was escaped.
        tip.setHtml(plain_tool_tip(hostile_markup(image_)));
        (void)tip.size();  // layout, where images are loaded
        QCOMPARE(tip.toPlainText(), hostile_markup(image_));
        QVERIFY(!watch.opened());
        // An empty tip must stay empty, since Qt shows no tool tip for empty text.
        QCOMPARE(plain_tool_tip(QString()), QString());
    }

    void message_box_shows_the_characters_and_loads_nothing() {
        const quorb::test::FileWatch watch(image_.toStdString());
        bool inspected = false;
        // Installed before the box opens, because exec() does not return until the box is closed.
        // A failed QCOMPARE leaves just this lambda, so the flag is set first and tells whether
        // the box was seen at all.
        when_box_shows([&](QMessageBox& box) {
            inspected = true;
            QCOMPARE(box.textFormat(), Qt::PlainText);
            QCOMPARE(box.text(), hostile_markup(image_));
        });
        show_plain_message(nullptr, QMessageBox::Critical, "エラー", hostile_markup(image_));
        QVERIFY(inspected);

        // The informative text too.
        inspected = false;
        QMessageBox box(QMessageBox::Information, "完了", hostile_markup(image_));
        box.setInformativeText(hostile_markup(image_));
        // Called after setInformativeText, which is what makes QMessageBox create the second
        // label.
        make_plain(box);
        when_box_shows([&](QMessageBox& shown) {
            inspected = true;
            QCOMPARE(shown.informativeText(), hostile_markup(image_));
            // The informative text has its own QLabel, reachable by the object name Qt gives it;
            // the box's textFormat() does not speak for it.
            auto* informative = shown.findChild<QLabel*>("qt_msgbox_informativelabel");
            QVERIFY(informative);
            QCOMPARE(informative->textFormat(), Qt::PlainText);
        });
        box.exec();
        QVERIFY(inspected);
        QVERIFY(!watch.opened());
    }

    void controls_and_direction_marks_are_shown_as_escapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("escape sequence") << QString("a\x1b[2Jb") << QString("a\\x1b[2Jb");
        QTest::newRow("bell and tab") << QString("a\ab\tc") << QString("a\\x07b\\tc");
        QTest::newRow("C1 control") << QString::fromUtf8("a\u009bb") << QString("a\\x9bb");
        QTest::newRow("delete") << QString("a\x7f") << QString("a\\x7f");
        // Shown raw, the override would reverse the tail, so that "fdp.exe" reads as "exe.pdf".
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("invoice\u202Efdp.exe") << QString("invoice\\u202efdp.exe");
        QTest::newRow("isolate") << QString::fromUtf8("\u2067x\u2069")
                                 << QString("\\u2067x\\u2069");
        QTest::newRow("line feed kept") << QString("one\ntwo") << QString("one\ntwo");
        QTest::newRow("others as they are")
            << QString::fromUtf8("完了 \\ <b>&amp;") << QString::fromUtf8("完了 \\ <b>&amp;");
    }
    void controls_and_direction_marks_are_shown_as_escapes() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(visible_text(text), shown);
        QLabel label;
        // The label must apply the same escaping as visible_text, not merely switch to plain text.
        set_plain_text(label, text);
        QCOMPARE(label.text(), shown);
    }
};

QTEST_MAIN(PlainTextTest)
#include "plain_text_test.moc"
