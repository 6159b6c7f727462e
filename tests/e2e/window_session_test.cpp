// The main window as the WebDriver session and the page see it.

#include "e2e/app_session.hpp"

namespace qorn::e2e {
namespace {

class WindowSessionTest : public AppSessionTest {};

TEST_F(WindowSessionTest, SessionWindowIs800By600AndTitled) {
  auto rect = session_->window_rect();
  ASSERT_TRUE(rect.ok()) << rect.error();
  EXPECT_EQ(rect->width, 800);
  EXPECT_EQ(rect->height, 600);
  EXPECT_EQ(resolved("plugin:window|title"), R"("qorn-xa")");
}

}  // namespace
}  // namespace qorn::e2e
