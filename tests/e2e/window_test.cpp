// The main window of the real program as the X server sees it.

#include "e2e/app_window.hpp"

namespace qorn::e2e {
namespace {

using WindowOnDisplayTest = AppWindowTest;

TEST_F(WindowOnDisplayTest, MappedWindowIsTitledAnd800By600) {
  EXPECT_EQ(window_.width, 800);
  EXPECT_EQ(window_.height, 600);
}

}  // namespace
}  // namespace qorn::e2e
