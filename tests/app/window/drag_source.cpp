// Not a test: a small window that drags the files named on its command line, as a file
// manager would, when a mouse button is pressed on it. Lets a session under Xvfb drop
// files and folders on the windows with nothing but synthetic mouse events.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class DragSource : public QLabel {
  public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setText(QStringLiteral("drag %1 item(s) from here").arg(urls_.size()));
        setWindowTitle(QStringLiteral("drag source"));
        setMinimumSize(260, 80);
        setAlignment(Qt::AlignCenter);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

  private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource source(urls);
    source.show();
    return QApplication::exec();
}
