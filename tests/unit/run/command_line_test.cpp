// The command line: reading the command text from the tail, and the two scans that find the
// recipient (behind "@" in the first word) and the saying file (behind "*" after it).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/command_line.h"

#include "support/shown_bytes.h"

namespace quipdex {
namespace {

struct TextCase {
  std::string tail;
  std::string text;
};

TEST(CommandText, IsTheTailsFirst126BytesWithoutLeadingBlanksUpToCrOrNulInCapitals) {
  const TextCase cases[] = {
      {"", ""},
      {"    ", ""},
      {"  @N1 *Q.TXT", "@N1 *Q.TXT"},
      {"@n1 *q.txt", "@N1 *Q.TXT"},
      {"@N1 *Q.TXT   ", "@N1 *Q.TXT   "},  // trailing blanks stay
      {"\t@N1", "\t@N1"},                  // a tab is no blank: not skipped
      {" \t @N1", "\t @N1"},
      {"@N1\r*Q.TXT", "@N1"},
      {"\r@N1", ""},
      {std::string("@N1\0*Q.TXT", 10), "@N1"},
      {std::string("\0@N1", 4), ""},
      // Only a to z change: the neighbours ` and { stay, and so do bytes above 127.
      {"`az{", "`AZ{"},
      {"@\xE9t\xE9 *\x84q\xFF", "@\xE9T\xE9 *\x84Q\xFF"},
      {"@N1 *1+2,3;[]|=<>\"", "@N1 *1+2,3;[]|=<>\""},
      {"\n@N1\x01", "\n@N1\x01"},
      {std::string(126, 'x'), std::string(126, 'X')},
      // Only the first 126 bytes of the tail count, leading blanks and all.
      {std::string(127, 'x'), std::string(126, 'X')},
      {" " + std::string(200, 'x'), std::string(125, 'X')},
      {"  " + std::string(125, 'x'), std::string(124, 'X')},
      {std::string(126, 'x') + "\r", std::string(126, 'X')},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(shown(c.tail));
    EXPECT_EQ(shown(readCommandText(c.tail)), shown(c.text));
  }
}

struct ScanCase {
  std::string tail;
  std::string recipient;
  std::string replyFile;
  std::optional<std::string> sayingFile;  // nullopt: the run ends before this scan
};

TEST(CommandLine, RecipientReplyFileAndSayingFileOfEachTail) {
  const std::optional<std::string> notScanned;
  const ScanCase cases[] = {
      {" @N1 *Q.TXT", "N1", "N1.OUT", "Q.TXT"},
      {" @sam *q.txt", "SAM", "SAM.OUT", "Q.TXT"},
      {" @N1 *Q.TXT MORE WORDS", "N1", "N1.OUT", "Q.TXT"},
      {" @N1   *Q.TXT   ", "N1", "N1.OUT", "Q.TXT"},
      {" @N1 X*Q.TXT", "N1", "N1.OUT", "Q.TXT"},
      {" X@N1 *Q.TXT", "N1", "N1.OUT", "Q.TXT"},
      {" @N@1 *Q*R.TXT", "N1", "N1.OUT", "QR.TXT"},
      {" @N1 *Q.TXT@X", "N1", "N1.OUT", "Q.TXT@X"},
      {" @ *Q.TXT", "", "LO.OUT", "Q.TXT"},
      {" XY @N1 *Q.TXT", "", "LO.OUT", "Q.TXT"},
      {" *Q.TXT @N1", "", "LO.OUT", ""},
      {" @N1 *", "N1", "N1.OUT", ""},
      {" @N1 * Q.TXT", "N1", "N1.OUT", ""},
      {" @N1", "N1", "N1.OUT", notScanned},
      {" *Q.TXT", "", "LO.OUT", notScanned},
      {"", "", "LO.OUT", notScanned},
      {" @N1*Q.TXT", "N1*Q.TXT", "N1*Q.TXT.OUT", notScanned},
      {" @N1*", "N1*", "N1*.OUT", ""},  // the first word is all of the text
      {" @ABCDEFGHI *Q.TXT", "ABCDEFGHI", "ABCDEFGHI.OUT", notScanned},
      {" @N1.X *Q.TXT", "N1.X", "N1.X.OUT", notScanned},
      {" @N1\t*Q.TXT", "N1\t*Q.TXT", "N1\t*Q.TXT.OUT", notScanned},  // a tab separates nothing
      // Beside them: markers repeated, doubled or in other places.
      {" @@N1 *Q", "N1", "N1.OUT", "Q"},
      {" @N1@ *Q", "N1", "N1.OUT", "Q"},
      {" @@@ *Q", "", "LO.OUT", "Q"},
      {" N1@ *Q", "", "LO.OUT", "Q"},
      {" @N1 **Q", "N1", "N1.OUT", "Q"},
      {" @N1 *Q**", "N1", "N1.OUT", "Q"},
      {" @N1 *@X", "N1", "N1.OUT", "@X"},
      {" @N1 @N2 *Q", "N1", "N1.OUT", "Q"},  // an "@" behind the first word is not seen
      {" @N1 AB CD*Q EF", "N1", "N1.OUT", "Q"},
      {" @N1 *Q.TXT\t*R", "N1", "N1.OUT", "Q.TXT\tR"},
      {" @N1 *Q.TXT *R.TXT", "N1", "N1.OUT", "Q.TXT"},
      {" @N1     ", "N1", "N1.OUT", ""},
      {" @C:\\DIR\\N1 *D:\\X\\Q.TXT", "C:\\DIR\\N1", "C:\\DIR\\N1.OUT", "D:\\X\\Q.TXT"},
      {" @n\xE9 *q\xE9", "N\xE9", "N\xE9.OUT", "Q\xE9"},
      {" @N1\r *Q.TXT", "N1", "N1.OUT", notScanned},  // the CR ends the tail
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(shown(c.tail));
    const std::string text = readCommandText(c.tail);
    const RecipientScan scan = recipientScan(text);
    EXPECT_EQ(shown(scan.recipientName), shown(c.recipient));
    EXPECT_EQ(shown(makeReplyFileName(scan.recipientName)), shown(c.replyFile));
    if (c.sayingFile) {
      EXPECT_EQ(shown(sayingFileScan(text, scan.scanPosition)), shown(*c.sayingFile));
    }
  }
}

}  // namespace
}  // namespace quipdex
