#include "bench/quit_after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "shell/panel/panel.h"

QuitAfterFirstPaint::QuitAfterFirstPaint(QString windowTitle, int returnCode)
    : windowTitle_(std::move(windowTitle)), returnCode_(returnCode) {
  QCoreApplication::instance()->installEventFilter(this);
}

QuitAfterFirstPaint::~QuitAfterFirstPaint() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QuitAfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
  if (posted_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  if (widget->isWindow() && widget->windowTitle() == windowTitle_) {
    posted_ = true;
    QTimer::singleShot(0, [code = returnCode_] { QuitUserInterface(code); });
  }
  return false;
}
