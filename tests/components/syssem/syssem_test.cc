#include "components/syssem/syssem.h"

#include <future>

#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

TEST(SysSem, IsFreeForOthersWhenLeftAsOftenAsEntered) {
  const test::ScopedRuntime runtime;
  const auto lock = reinterpret_cast<Handle>(test::CallWrapper("syssemcreate", 0));
  const auto try_elsewhere = [&] {
    return std::async(std::launch::async,
                      [&] {
                        const ResultCode result = SysSemTry(lock);
                        if (result == ERR_OK) SysSemLeave(lock);
                        return result;
                      })
        .get();
  };
  EXPECT_EQ(SysSemEnter(lock), ERR_OK);
  EXPECT_EQ(SysSemTry(lock), ERR_OK);
  for (int depth = 2; depth > 0; --depth) {
    EXPECT_EQ(try_elsewhere(), ERR_FAILED);
    EXPECT_EQ(SysSemLeave(lock), ERR_OK);
  }
  EXPECT_EQ(try_elsewhere(), ERR_OK);
  EXPECT_EQ(SysSemDelete(lock), ERR_OK);

  for (auto* operation : {SysSemEnter, SysSemTry, SysSemLeave, SysSemDelete}) {
    EXPECT_EQ(operation(kInvalidHandle), ERR_PARAMETER);
  }
}

}  // namespace
}  // namespace obrinda
