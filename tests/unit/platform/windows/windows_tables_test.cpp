// The two translations of the Windows back end: the command tail taken from the process's
// command line, and the table from Win32 error codes to the answers of the DOS services.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/windows/windows_platform.h"
#include "support/host_error_cases.h"
#include "support/shown_bytes.h"

namespace quipdex {
namespace {

// ---- The command tail ----------------------------------------------------------------------

struct TailCase {
  std::wstring commandLine;
  std::string tail;
};

TEST(CommandTail, IsTheCommandLineAfterTheNameAsTheRuntimeSkipsIt) {
  const TailCase cases[] = {
      {L"quipdex.exe @N1 *Q.TXT", " @N1 *Q.TXT"},
      {L"quipdex.exe", ""},
      {L"quipdex.exe ", " "},
      // The host's spacing and quotes reach the tail as they are.
      {L"quipdex.exe   @N1  *Q.TXT  ", "   @N1  *Q.TXT  "},
      {L"quipdex.exe\t@N1", "\t@N1"},
      {L"quipdex.exe \"@N1 *Q.TXT\"", " \"@N1 *Q.TXT\""},
      // A quoted name ends at its closing quote, blanks inside it or not.
      {L"\"C:\\Program Files\\quipdex.exe\" @N1 *Q.TXT", " @N1 *Q.TXT"},
      {L"\"quipdex.exe\"@N1", "@N1"},
      {L"\"quipdex.exe @N1 *Q.TXT", ""},
      // An unquoted name ends at the first blank or tab, even inside quotes.
      {L"C:\\quip\"dex.exe @N1\"", " @N1\""},
      // Characters in the OEM code page: e acute is 82h in code pages 437 and 850 alike.
      {L"quipdex.exe @N1\u00E9", " @N1\x82"},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
    EXPECT_EQ(shown(platform::commandTailOf(c.commandLine)), shown(c.tail));
  }
}

// A long tail comes whole (the command line takes its first 126 bytes), a character of the
// OEM code page as one byte.
TEST(CommandTail, ComesWholeOneByteACharacter) {
  EXPECT_EQ(platform::commandTailOf(L"quipdex.exe " + std::wstring(200, L'x')),
            " " + std::string(200, 'x'));
  EXPECT_EQ(platform::commandTailOf(L"quipdex.exe " + std::wstring(130, L'\u00E9')),
            " " + std::string(130, '\x82'));
}

// ---- The error table -----------------------------------------------------------------------

using namespace platform::host_call;
constexpr unsigned kNamingNew = kMaking | kNaming;
constexpr std::uint16_t kFault = platform::kFailedOnDriveFault;

TEST(WindowsErrors, EveryCodeGetsTheAnswerOfTheDosServices) {
  const testing::HostErrorCase<std::uint32_t> cases[] = {
      // Below 59h a code is the DOS code of the same failure.
      {"ERROR_FILE_NOT_FOUND", 2, kAnyCall, 0x02, 0x02},
      {"ERROR_PATH_NOT_FOUND", 3, kAnyCall, 0x03, 0x03},
      {"ERROR_TOO_MANY_OPEN_FILES", 4, kAnyCall, 0x04, 0x04},
      {"ERROR_ACCESS_DENIED", 5, kMaking, 0x05, 0x05},
      {"ERROR_INVALID_HANDLE", 6, kAnyCall, 0x06, 0x06},
      {"ERROR_FILE_EXISTS", 80, kAnyCall, 0x50, 0x50},
      {"ERROR_INVALID_PARAMETER", 87, kAnyCall, 0x57, 0x57},
      // Another's deny mode or byte-range lock: access denied.
      {"ERROR_SHARING_VIOLATION", 32, kAnyCall, 0x05, 0x20},
      {"ERROR_LOCK_VIOLATION", 33, kWriting, 0x05, 0x21},
      // The drive faults go the way of a critical error.
      {"ERROR_WRITE_PROTECT", 19, kWriting, kFault, 0x13},
      {"ERROR_BAD_UNIT", 20, kAnyCall, kFault, 0x14},
      {"ERROR_NOT_READY", 21, kAnyCall, kFault, 0x15},
      {"ERROR_NOT_DOS_DISK", 26, kAnyCall, kFault, 0x1A},
      {"ERROR_SECTOR_NOT_FOUND", 27, kAnyCall, kFault, 0x1B},
      {"ERROR_GEN_FAILURE", 31, kAnyCall, kFault, 0x1F},
      {"ERROR_CRC", 23, kAnyCall, kFault, 0x1A},
      {"ERROR_UNRECOGNIZED_MEDIA", 1785, kAnyCall, kFault, 0x1A},
      {"ERROR_UNRECOGNIZED_VOLUME", 1005, kAnyCall, kFault, 0x1A},
      {"ERROR_DEV_NOT_EXIST", 55, kAnyCall, kFault, 0x14},
      {"ERROR_NO_MEDIA_IN_DRIVE", 1112, kAnyCall, kFault, 0x15},
      // Names the host cannot take: path not found.
      {"ERROR_INVALID_NAME", 123, kMaking, 0x03, 0x03},
      {"ERROR_BAD_PATHNAME", 161, kAnyCall, 0x03, 0x03},
      {"ERROR_DIRECTORY", 267, kAnyCall, 0x03, 0x03},
      {"ERROR_FILENAME_EXCED_RANGE", 206, kAnyCall, 0x03, 0x03},
      // A full disk: a short write, a full directory, else a fault.
      {"ERROR_DISK_FULL, writing", 112, kWriting, 0, 0},
      {"ERROR_HANDLE_DISK_FULL, writing", 39, kWriting, 0, 0},
      {"ERROR_DISK_FULL, making", 112, kMaking, 0x05, 0x52},
      {"ERROR_HANDLE_DISK_FULL, naming", 39, kNamingNew, 0x05, 0x52},
      {"ERROR_DISK_FULL, looking", 112, kAnyCall, kFault, 0x1F},
      // A name taken: a new file's by now, or a temporary's, which is made exclusively.
      {"ERROR_ALREADY_EXISTS, naming", 183, kNamingNew, 0x50, 0x50},
      {"ERROR_FILE_EXISTS, naming", 80, kNamingNew, 0x50, 0x50},
      {"ERROR_ALREADY_EXISTS, making", 183, kMaking, 0x50, 0x50},
      {"ERROR_ALREADY_EXISTS, reading", 183, kAnyCall, kFault, 0x1F},
      // Anything else: a general failure.
      {"ERROR_NO_PROC_SLOTS (59h)", 89, kAnyCall, kFault, 0x1F},
      {"ERROR_NEGATIVE_SEEK", 131, kAnyCall, kFault, 0x1F},
      {"ERROR_IO_DEVICE", 1117, kWriting, kFault, 0x1F},
      {"no code", 0, kAnyCall, kFault, 0x1F},
  };
  testing::expectMeanings(cases, platform::meaningOf);
}

}  // namespace
}  // namespace quipdex
