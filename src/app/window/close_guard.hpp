#pragma once
// Lets a window refuse to close: asks `may_close` first and keeps the window open when
// it says no.
#include <QObject>
#include <functional>

namespace quorb {

class CloseGuard : public QObject {
  public:
    explicit CloseGuard(std::function<bool()> may_close) : may_close_(std::move(may_close)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<bool()> may_close_;
};

}  // namespace quorb
