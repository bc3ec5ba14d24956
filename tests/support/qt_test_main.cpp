// main of the test programs that need the toolkit: Qt's offscreen platform
// unless told otherwise, and death tests that re-run the program rather than
// fork it, since the toolkit may run threads. The platform is chosen here
// alone, so that a run by hand gets what CTest gets; the death tests' and
// every child's processes inherit it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/panel/panel.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UserInterfaceRuntime runtime(argc, argv);
  return RUN_ALL_TESTS();
}
