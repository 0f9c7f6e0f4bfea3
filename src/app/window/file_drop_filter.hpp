#pragma once
// Lets files be dropped anywhere on the window, entries included.
#include <QObject>
#include <QString>
#include <functional>

namespace quorb {

class FileDropFilter : public QObject {
    Q_OBJECT
  public:
    explicit FileDropFilter(std::function<void(const QString& path)> on_drop)
        : on_drop_(std::move(on_drop)) {}

    // Other drags (plain text into an entry) pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QString& path)> on_drop_;
};

}  // namespace quorb
