#pragma once
// Markup as the texts of a hostile container: an image to load, a bold tag and an
// entity, which a widget reading rich text would draw instead of showing the characters.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

namespace quorb::test {

inline QString hostile_markup(const QString& image) {
    return QStringLiteral("<img src=\"%1\"><b>bold</b> &amp; end").arg(image);
}

// A small image at `path` for the markup to name: a widget reading the markup opens it.
inline bool write_watched_image(const QString& path) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture.save(path);
}

// Runs `inspect` on the next message box once it is shown and drawn, then closes it.
inline void when_box_shows(std::function<void(QMessageBox&)> inspect) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        timer->stop();
        timer->deleteLater();
        (void)box->grab();  // lays out and draws the texts, as showing them does
        inspect(*box);
        box->reject();
    });
    timer->start(10);
}

}  // namespace quorb::test
