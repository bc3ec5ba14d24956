// The least a Qt Widgets program does to show a window: the yardstick for
// the tool's start-up (korvan_startup_bench). It quits as soon as its window
// has been drawn, as korvan_startup_probe does.
//
//   korvan_minimal_window            one empty window
//   korvan_minimal_window --label    the same with one short text in it: the
//                                    least a program pays to draw any text
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

class Window : public QWidget {
 protected:
  // Children are drawn in the same pass, after this; the quit runs after it.
  void paintEvent(QPaintEvent*) override {
    if (quitPosted_) return;
    quitPosted_ = true;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }

 private:
  bool quitPosted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
    new QLabel(QStringLiteral("Balance"), &window);
  window.show();
  return QApplication::exec();
}
