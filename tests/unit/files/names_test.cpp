// Name preparation: a DOS name turned into the full path of the file, shaped to eight plus
// three, checked byte by byte, with "*" and "?" marking a pattern.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "errors/failure.h"
#include "files/names.h"
#include "platform/fake/fake_platform.h"

#include "support/shown_bytes.h"

namespace quipdex {
namespace {

std::string repeated(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += part;
  return out;
}

// The machine the name is prepared on. Drives C: and D: exist, nothing else.
enum class Machine {
  standard,        // C: is in HOME\USER, D: in WORK
  atRoot,          // C: is in its root
  hostDirectory,   // C: is in a host directory that is no DOS name
  deepDirectory,   // C: is in a directory of 179 characters
  directoryFails,  // the current-directory query answers an error
};

const std::string kDeep = repeated("DEEPDIR0\\", 19) + "DEEPDIR0";

struct Outcome {
  std::string path;
  bool pattern = false;
  int error = 0;  // 0: prepared
};
Outcome is(std::string path) {
  return {std::move(path), false, 0};
}
Outcome patternIs(std::string path) {
  return {std::move(path), true, 0};
}
Outcome fails(int error) {
  return {{}, false, error};
}

struct NameCase {
  std::string name;
  Outcome outcome;
  Machine machine = Machine::standard;
};

// Thirteen directories of eight characters: "\ABCDEFGH" thirteen times, 117 characters.
const std::string kDirectories = repeated("\\ABCDEFGH", 13);
const std::string kRelativeDirectories = repeated("ABCDEFGH\\", 13);

const NameCase kCases[] = {
    // The drive: written in either case, or the current one; it must exist and be a letter.
    {"X.TXT", is("C:\\HOME\\USER\\X.TXT")},
    {"c:x.txt", is("C:\\HOME\\USER\\X.TXT")},
    {"C:X.TXT", is("C:\\HOME\\USER\\X.TXT")},
    {"d:x.txt", is("D:\\WORK\\X.TXT")},
    {"D:\\X", is("D:\\X")},
    {"C:", is("C:\\HOME\\USER")},
    {"D:..\\X", is("D:\\X")},
    {"Q:X", fails(68)},
    {"q:\\X", fails(68)},
    {"1:X", fails(68)},
    {"?:X", fails(68)},
    {"@:X", fails(68)},  // the bytes around A to Z and a to z
    {"[:X", fails(68)},
    {"`:X", fails(68)},
    {"{:X", fails(68)},
    {"X", fails(68), Machine::directoryFails},
    {"C:X", fails(68), Machine::directoryFails},
    {"\\X", is("C:\\X"), Machine::directoryFails},  // an absolute name needs no query
    {"X", is("C:\\X"), Machine::atRoot},
    // The current directory of the host is taken as it is, not prepared.
    {"n1.out", is("C:\\home\\some.long.name\\x+y\\N1.OUT"), Machine::hostDirectory},
    {"..\\n1.out", is("C:\\home\\some.long.name\\N1.OUT"), Machine::hostDirectory},
    // Separators: both kinds, kept as written; the current directory joins with "\".
    {"\\X\\Y.TXT", is("C:\\X\\Y.TXT")},
    {"/x/y.txt", is("C:/X/Y.TXT")},
    {"C:/x", is("C:/X")},
    {"A/B\\C", is("C:\\HOME\\USER\\A/B\\C")},
    // "." is dropped, ".." climbs one up, also out of the current directory, never past the root.
    {".\\X", is("C:\\HOME\\USER\\X")},
    {"A\\.\\B", is("C:\\HOME\\USER\\A\\B")},
    {".", is("C:\\HOME\\USER")},
    {"..", is("C:\\HOME")},
    {"..\\X", is("C:\\HOME\\X")},
    {"../../X", is("C:\\X")},
    {"\\A\\..\\B", is("C:\\B")},
    {"A\\..\\..\\X", is("C:\\HOME\\X")},
    {"..\\..\\..\\X", fails(64)},
    {"\\..\\X", fails(64)},
    {"C:\\..", fails(64)},
    {"\\A\\..\\..\\B", fails(64)},
    {"..", fails(64), Machine::atRoot},
    // A dotted component that is neither "." nor "..", and a second dot.
    {".OUT", fails(64)},
    {"..X", fails(64)},
    {"...", fails(64)},
    {"A\\.X\\B", fails(64)},
    {"A.B.C", fails(64)},
    {"N1.X.OUT", fails(64)},
    // The refused bytes: the eleven characters, control bytes, the colon beyond the drive.
    {"A\"B", fails(64)},
    {"A+B", fails(64)},
    {"A,B", fails(64)},
    {"AB:C", fails(64)},
    {"X\\A:B", fails(64)},
    {"A;B", fails(64)},
    {"A<B", fails(64)},
    {"A=B", fails(64)},
    {"A>B", fails(64)},
    {"A[B", fails(64)},
    {"A]B", fails(64)},
    {"A|B", fails(64)},
    {"D|R\\X", fails(64)},
    {"A\tB", fails(64)},
    {"A\x1F", fails(64)},
    {"\x01", fails(64)},
    {"C:X:Y", fails(64)},
    {"C::X", fails(64)},
    // Bytes that pass unchanged: the blank, other punctuation, bytes above 127.
    {"A B", is("C:\\HOME\\USER\\A B")},
    {"a!#$%&'(", is("C:\\HOME\\USER\\A!#$%&'(")},
    {"\xE9t\xE9.\x84x\x7F", is("C:\\HOME\\USER\\\xE9T\xE9.\x84X\x7F")},
    // Shaping to eight plus three, for directories too.
    {"ABCDEFGH", is("C:\\HOME\\USER\\ABCDEFGH")},
    {"ABCDEFGHI", is("C:\\HOME\\USER\\ABCDEFGH.I")},
    {"ABCDEFGHIJ", is("C:\\HOME\\USER\\ABCDEFGH.IJ")},
    {"abcdefghijkl", is("C:\\HOME\\USER\\ABCDEFGH.IJK")},
    {"NAME.TEXT", is("C:\\HOME\\USER\\NAME.TEX")},
    {"ABCDEFGH.TXT", is("C:\\HOME\\USER\\ABCDEFGH.TXT")},
    {"\\LONGDIRECTORY\\X", is("C:\\LONGDIRE.CTO\\X")},
    {"ABCDEFGHI.OUT", fails(64)},  // the inserted dot is the first one
    {"ABCDEFGHIJKL.X", fails(64)},
    {"ABCDEFGHIJKL|", fails(64)},  // a dropped character is checked all the same
    // "*" and "?" stay and mark a pattern, wherever they stand.
    {"*.TXT", patternIs("C:\\HOME\\USER\\*.TXT")},
    {"a?c.out", patternIs("C:\\HOME\\USER\\A?C.OUT")},
    {"N1*", patternIs("C:\\HOME\\USER\\N1*")},
    {"\\DIR*\\X", patternIs("C:\\DIR*\\X")},
    {"N1*|", fails(64)},
    // The length: at most 129, counting the drive and what is written, after shaping.
    {"C:" + kDirectories + "\\ABCDEFG.X", is("C:" + kDirectories + "\\ABCDEFG.X")},
    {"C:" + kDirectories + "\\ABCDEFGH.X", fails(64)},
    {kDirectories + "\\ABCDEFG.X", is("C:" + kDirectories + "\\ABCDEFG.X")},
    {kDirectories + "\\ABCDEFGH.X", fails(64)},
    {"C:" + kDirectories + "\\ABCDE.XYZW", is("C:" + kDirectories + "\\ABCDE.XYZ")},
    {"C:\\X\\.." + kDirectories + "\\ABCDEFG.X", is("C:" + kDirectories + "\\ABCDEFG.X")},
    {kRelativeDirectories + "ABCDEFG.X",
     is("C:\\HOME\\USER\\" + kRelativeDirectories + "ABCDEFG.X")},
    {kRelativeDirectories + "ABCDEFG.X",
     is("C:\\" + kDeep + "\\" + kRelativeDirectories + "ABCDEFG.X"), Machine::deepDirectory},
    {"X.TXT", is("C:\\" + kDeep + "\\X.TXT"), Machine::deepDirectory},
    {kRelativeDirectories + "ABCDEFGH.X", fails(64), Machine::deepDirectory},
    // The first fault decides: the drive, then the bytes from left to right.
    {"Q:A|B", fails(68)},
    {"Q:\\..\\X", fails(68)},
    {"1:|", fails(68)},
    {"A|B", fails(68), Machine::directoryFails},
};

void setUp(platform::FakeFileSystem& dos, Machine machine) {
  dos.drives = {2, 3};
  dos.directories[3] = "WORK";
  switch (machine) {
    case Machine::standard:
      dos.directories[2] = "HOME\\USER";
      break;
    case Machine::atRoot:
      dos.directories[2] = "";
      break;
    case Machine::hostDirectory:
      dos.directories[2] = "home\\some.long.name\\x+y";
      break;
    case Machine::deepDirectory:
      dos.directories[2] = kDeep;
      break;
    case Machine::directoryFails:
      dos.directories[2] = "HOME\\USER";
      dos.currentDirectoryFails = true;
      break;
  }
}

TEST(PrepareName, GivesTheFullPathOrTheErrorOfTheFirstFault) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(shown(c.name));
    platform::FakeFileSystem dos;
    setUp(dos, c.machine);
    try {
      platform::DosFileRules rules(dos);
      const PreparedName prepared = prepareName(rules, c.name);
      EXPECT_EQ(c.outcome.error, 0) << "prepared as " << shown(prepared.path);
      if (c.outcome.error == 0) {
        EXPECT_EQ(shown(prepared.path), shown(c.outcome.path));
        EXPECT_EQ(prepared.pattern, c.outcome.pattern);
      }
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, c.outcome.error);
    }
  }
}

}  // namespace
}  // namespace quipdex
