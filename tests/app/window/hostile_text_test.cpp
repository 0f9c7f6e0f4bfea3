// A container whose user, memo and extension texts are markup, through the main window:
// the preview line, the log, the unseal's and the seal's error dialogs and the metadata
// display show the characters, and the image the markup names is never opened.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sstream>

#include "app/window/window_dialogs.hpp"
#include "codec_support/whole_container.hpp"
#include "common/file_watch.hpp"
#include "common/hostile_markup.hpp"
#include "sealing/operations/operations.hpp"
#include "window_harness.hpp"

using namespace quorb;
using namespace quorb::testing;

using quorb::test::hostile_markup;
using quorb::test::when_box_shows;

// Two tests share one temporary folder and one image, and build their hostile text from that
// image's path. The first takes a container through a real window: seal, preview, failed unseal,
// refused seal, metadata. Its steps depend on the files, field values and dialog count left by the
// steps before them. The second calls the message box callbacks directly, with no main window.
// Both end by asking a watch on the image whether it was opened.
class HostileTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString image_;

  private slots:
    // Qt Test runs this slot before the tests, and a failure here keeps them from running.
    void initTestCase() {
        image_ = dir_.filePath("watched.png");
        QVERIFY(quorb::test::write_watched_image(image_));
    }

    void container_texts_are_shown_as_characters_and_load_nothing() {
        const QString hostile = hostile_markup(image_);
        const QString input = dir_.filePath("doc.txt");
        const QString container = dir_.filePath("doc.png");
        const auto write_input = [&] {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("hello");
        };
        write_input();
        WindowHarness window(sealing_operations());
        window.root.show();
        window.fill(input, "pw", hostile, hostile);
        window.click("encrypt_button");
        // The harness never clears its list of shown dialogs, so the awaited counts are running
        // totals: 1 here, then 2 and 3.
        QVERIFY(window.wait_for_dialogs(1));
        QCOMPARE(window.dialogs.shown.back(), done_deleting_dialog(input));
        // The same container, now naming the sealed file's extension in markup.
        {
            std::ostringstream warnings;
            const LoadedContainer read = load_binary_from_png(container.toStdString(), warnings);
            save_binary_as_png(read.data, container.toStdString(), hostile.toStdString());
        }
        // Started before the container is entered, so the preview and all later steps fall under
        // the watch.
        const quorb::test::FileWatch watch(image_.toStdString());

        auto* preview = window.root.findChild<QLabel*>("file_preview");
        window.fill(container, "pw", "bob");
        QVERIFY2(QTest::qWaitFor([&] { return preview->text().contains(hostile); }, 5000),
                 qPrintable(preview->text()));
        // QLabel::text() returns the source string even when the label renders it as rich text, so
        // the match above proves nothing without this check.
        QCOMPARE(preview->textFormat(), Qt::PlainText);

        window.click("decrypt_button");
        QVERIFY(window.wait_for_dialogs(2));
        QCOMPARE(window.dialogs.shown.back().kind, QString("error"));
        QVERIFY2(window.dialogs.shown.back().text.contains(hostile),
                 qPrintable(window.dialogs.shown.back().text));

        write_input();                      // the seal removed it
        window.fill(input, "pw", "carol");  // a seal that would replace that container
        window.click("encrypt_button");
        QVERIFY(window.wait_for_dialogs(3));
        QCOMPARE(window.dialogs.shown.back().kind, QString("error"));
        QVERIFY2(window.dialogs.shown.back().text.contains(hostile),
                 qPrintable(window.dialogs.shown.back().text));

        window.field("file_path")->setText(container);
        window.click("metadata_button");
        // The log holds JSON, where the markup's quote is escaped: the awaited characters are
        // "text_metadata": "<img src=\" with the backslash included.
        QVERIFY(window.wait_for_log("\"text_metadata\": \"<img src=\\\""));
        // Rendered markup would read back as "bold & end", so finding the tags and &amp; intact
        // shows that nothing was interpreted.
        QVERIFY(window.log_text().contains("<b>bold</b> &amp; end"));

        (void)window.root.grab();
        // The grab above forces a paint, so an image loaded only on drawing would have been opened
        // by now.
        QVERIFY(!watch.opened());
    }

    // The window's real message boxes: every kind shows its texts as characters.
    void message_boxes_show_texts_as_characters() {
        const QString hostile = hostile_markup(image_);
        const quorb::test::FileWatch watch(image_.toStdString());
        const WindowDialogs dialogs = message_box_dialogs(nullptr);
        int inspected = 0;
        // A failed QCOMPARE leaves only this lambda, so the count goes up first and records the
        // box either way.
        const auto expect_plain = [&](QMessageBox& box) {
            ++inspected;
            QCOMPARE(box.textFormat(), Qt::PlainText);
            QCOMPARE(box.text(), hostile);
        };
        // Registered before the dialog call, because no later line here runs until that call
        // returns.
        when_box_shows(expect_plain);
        dialogs.info("情報", hostile);
        when_box_shows(expect_plain);
        dialogs.error("エラー", hostile);
        when_box_shows(expect_plain);
        dialogs.warning("警告", hostile);
        when_box_shows(expect_plain);
        QVERIFY(!dialogs.question("確認", hostile));
        when_box_shows([&](QMessageBox& box) {
            expect_plain(box);
            QVERIFY(box.informativeText().endsWith(hostile));
            // The informative text sits in its own label with its own format, which
            // box.textFormat() does not report, so it is found by Qt's object name.
            auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
            QVERIFY(informative);
            QCOMPARE(informative->textFormat(), Qt::PlainText);
        });
        dialogs.done("完了", hostile, CompletedFile{hostile, true});
        // One each for info, error, warning, question and done; a box that never appeared would
        // leave the count short.
        QCOMPARE(inspected, 5);
        QVERIFY(!watch.opened());
    }
};

QTEST_MAIN(HostileTextTest)
#include "hostile_text_test.moc"
