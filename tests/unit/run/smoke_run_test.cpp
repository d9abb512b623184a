// The run on the fake platform: a whole delivery, as a first check that the seams hold.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "run/program_run.h"

namespace quipdex {
namespace {

TEST(RunOnFake, DeliversTheFirstSayingAndAdvancesThePosition) {
  platform::FakePlatform fake;
  fake.files.addFile("C:\\Q.TXT", "A\r\nB\r\n");
  fake.process.tail = "@N1 *Q.TXT";
  auto platform = fake.platform();
  EXPECT_EQ(runProgram(platform), 0);
  EXPECT_EQ(fake.files.contents("C:\\N1.OUT"), "A\r\n");
  EXPECT_EQ(fake.files.contents("C:\\QUIPDEX.LIN"), "2\r\n");
}

}  // namespace
}  // namespace quipdex
