#include "bench/quit_after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "shell/panel/panel.h"

QuitAfterFirstPaint::QuitAfterFirstPaint(QString windowTitle, int returnCode)
    : windowTitle_(std::move(windowTitle)), returnCode_(returnCode) {
  QCoreApplication::instance()->installEventFilter(this);
}

QuitAfterFirstPaint::~QuitAfterFirstPaint() {
  // The application may be gone already; instance() is then null.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QuitAfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
  if (posted_ || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow() || widget->windowTitle() != windowTitle_) return false;
  // The window's paint for its expose comes while the expose is handled, and
  // the window counts as exposed from then on; a grab of it while hidden, or
  // shown but not yet exposed, paints it into a pixmap and nowhere else.
  const QWindow* window = widget->windowHandle();
  if (!window || !window->isExposed()) return false;
  posted_ = true;
  QTimer::singleShot(0, [code = returnCode_] { QuitUserInterface(code); });
  return false;
}
