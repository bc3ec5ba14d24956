// The least a Qt Widgets program does to show a window: the yardstick for
// the tool's start-up (korvan_startup_bench). It quits as soon as the loop has
// handled what showing the window queued, as korvan does with
// KORVAN_BENCH_EXIT_WHEN_SHOWN=1.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.show();
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}
