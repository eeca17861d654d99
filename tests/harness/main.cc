// The main of every test program: isolated as a whole, and each test in an empty folder.
#include <gmock/gmock.h>

#include "tests/harness/isolation.h"

namespace {

class FreshFolders : public testing::EmptyTestEventListener {
 public:
  explicit FreshFolders(obrinda::test::Isolation& isolation) : isolation_(isolation) {}
  void OnTestStart(const testing::TestInfo&) override { isolation_.EnterFreshFolder(); }

 private:
  obrinda::test::Isolation& isolation_;
};

}  // namespace

int main(int argc, char** argv) {
  obrinda::test::Isolation isolation;
  testing::InitGoogleMock(&argc, argv);
  FreshFolders fresh_folders(isolation);
  auto& listeners = testing::UnitTest::GetInstance()->listeners();
  listeners.Append(&fresh_folders);
  const int status = RUN_ALL_TESTS();
  listeners.Release(&fresh_folders);
  return status;
}
