// The error table of the Linux back end: the answer of the DOS services to each errno, for
// the kinds of call that it means something else for.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/linux_platform.h"
#include "support/host_error_cases.h"

namespace quipdex {
namespace {

using namespace platform::host_call;
constexpr unsigned kMakingUnnamedFile = kMaking | kMakingUnnamed;
constexpr unsigned kNamingNew = kMaking | kNaming;
constexpr std::uint16_t kFault = platform::kFailedOnDriveFault;

TEST(LinuxErrors, EveryErrnoGetsTheAnswerOfTheDosServices) {
  const testing::HostErrorCase<int> cases[] = {
      {"ENOENT", ENOENT, kAnyCall, 0x02, 0x02},
      {"ENOENT, making", ENOENT, kMaking, 0x02, 0x02},
      {"ENOTDIR", ENOTDIR, kAnyCall, 0x03, 0x03},
      {"ELOOP", ELOOP, kAnyCall, 0x03, 0x03},
      {"ENAMETOOLONG", ENAMETOOLONG, kMaking, 0x03, 0x03},
      {"EACCES", EACCES, kAnyCall, 0x05, 0x05},
      {"EPERM, writing", EPERM, kWriting, 0x05, 0x05},
      {"EISDIR", EISDIR, kAnyCall, 0x05, 0x05},
      {"ETXTBSY, a running program", ETXTBSY, kAnyCall, 0x05, 0x05},
      {"EBUSY, a mount point", EBUSY, kMaking, 0x05, 0x05},
      {"EMFILE", EMFILE, kAnyCall, 0x04, 0x04},
      {"ENFILE", ENFILE, kMakingUnnamedFile, 0x04, 0x04},
      // The drive faults go the way of a critical error, whatever the call.
      {"EROFS, making", EROFS, kMaking, kFault, 0x13},
      {"EROFS, writing", EROFS, kWriting, kFault, 0x13},
      {"ENXIO", ENXIO, kAnyCall, kFault, 0x14},
      {"ENODEV", ENODEV, kAnyCall, kFault, 0x14},
      {"ENOMEDIUM", ENOMEDIUM, kAnyCall, kFault, 0x15},
      {"EMEDIUMTYPE", EMEDIUMTYPE, kAnyCall, kFault, 0x1A},
      {"EIO", EIO, kWriting, kFault, 0x1F},
      // A full disk or a file at its limit: a short write, a full directory, else a fault.
      {"ENOSPC, writing", ENOSPC, kWriting, 0, 0},
      {"EDQUOT, writing", EDQUOT, kWriting, 0, 0},
      {"EFBIG, writing", EFBIG, kWriting, 0, 0},
      {"ENOSPC, making", ENOSPC, kMaking, 0x05, 0x52},
      {"EDQUOT, making an unnamed file", EDQUOT, kMakingUnnamedFile, 0x05, 0x52},
      {"ENOSPC, naming", ENOSPC, kNamingNew, 0x05, 0x52},
      {"EFBIG, making", EFBIG, kMaking, kFault, 0x1F},
      {"ENOSPC, looking", ENOSPC, kAnyCall, kFault, 0x1F},
      // A name taken: a new file's by now, or a temporary's, which is made exclusively.
      {"EEXIST, naming", EEXIST, kNamingNew, 0x50, 0x50},
      {"EEXIST, making", EEXIST, kMaking, 0x50, 0x50},
      {"EEXIST, reading", EEXIST, kAnyCall, kFault, 0x1F},
      // No unnamed file on this file system: the layer makes a temporary instead.
      {"EOPNOTSUPP, making an unnamed file", EOPNOTSUPP, kMakingUnnamedFile, 0x32, 0x32},
      {"EISDIR, making an unnamed file", EISDIR, kMakingUnnamedFile, 0x32, 0x32},
      {"EINVAL, making an unnamed file", EINVAL, kMakingUnnamedFile, 0x32, 0x32},
      {"EOPNOTSUPP, making", EOPNOTSUPP, kMaking, kFault, 0x1F},
      // A close that a signal interrupts has closed the descriptor all the same.
      {"EINTR, closing", EINTR, kClosing, 0, 0},
      {"EINTR, reading", EINTR, kAnyCall, kFault, 0x1F},
      // Anything else: a general failure.
      {"EPROTO", EPROTO, kAnyCall, kFault, 0x1F},
      {"an errno of no name", 4000, kEvery, kFault, 0x1F},
      {"no errno", 0, kEvery, kFault, 0x1F},
  };
  testing::expectMeanings(cases, platform::meaningOf);
}

}  // namespace
}  // namespace quipdex
