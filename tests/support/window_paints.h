// Notes whether a window has been painted, for the tests of the start-up
// benchmark's way out. Install it on a window, or on qApp for every window.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

class WindowPaints : public QObject {
 public:
  bool seen = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      seen = true;
    }
    return false;
  }
};
