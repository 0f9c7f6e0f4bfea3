#pragma once
// Turns a dropped file into a call with its path, on whatever widget it lands on.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace quorb {

class FileDropFilter : public QObject {
    Q_OBJECT
  public:
    // Takes the first local file or folder of a drop.
    explicit FileDropFilter(std::function<void(const QString& path)> on_drop)
        : on_drop_([on_drop = std::move(on_drop)](const QStringList& paths) {
              on_drop(paths.front());
          }) {}
    // Takes every local file and folder of a drop, in the order dragged.
    explicit FileDropFilter(std::function<void(const QStringList& paths)> on_drop)
        : on_drop_(std::move(on_drop)) {}

    // Other drags (plain text into an entry) pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QStringList& paths)> on_drop_;
};

}  // namespace quorb
