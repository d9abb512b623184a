// A fault sweep over whole runs: a host call of a run fails, the n-th of the run, once or from
// then on, and n goes from 1 up until a run makes fewer calls than n. After every run the
// files are checked against what may be left, whatever failed: the position file absent, as it
// was or with the new number; the reply absent or whole; the error log as it was or with one
// whole entry more; nothing else in the directory; no handle or turn left; and no failure that
// passes for success. The sweep runs over the fake host and over the real one of the build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "support/fake_run_fixture.h"

namespace quipdex::testing {

inline const std::string kSweepSayings = "A\r\nB\r\nC\r\n";
inline const std::string kOldReply = "OLD REPLY\r\n";

// One kind of whole run, with what its files hold before and what a run that meets no fault
// leaves.
struct SweepScenario {
  const char* name;
  const char* tail;
  std::optional<std::string> position;  // QUIPDEX.LIN before; nullopt: none
  std::optional<std::string> next;      // its first line after a delivery; nullopt: unchanged
  std::optional<std::string> reply;     // the whole reply of the run; nullopt: none
  bool oldReply;                        // N1.OUT holds an earlier reply before the run
  std::optional<std::string> log;       // ERROR.LOG before; nullopt: none
  int reported;                         // the error of a run that meets no fault; 0: none
};

inline const SweepScenario kSweepScenarios[] = {
    {"delivery", "@N1 *Q.TXT", "2\r\n", "3", "B\r\n", true, "OLD ENTRY\r\n", 0},
    {"first delivery", "@N1 *Q.TXT", std::nullopt, "2", "A\r\n", false, std::nullopt, 0},
    // The new number is shorter than the old text: the rewrite ends with a cut.
    {"delivery of the last saying", "@N1 *Q.TXT", "3.00\r\n", "1", "C\r\n", true, std::nullopt, 0},
    {"not-understood reply", "@N1 *", "2\r\n", std::nullopt, "*** What?\r\nYP ? for help\r\n", true,
     "OLD ENTRY\r\n", 0},
    {"trapped failure, the log new", "@N1 *NONE.TXT", "2\r\n", std::nullopt, std::nullopt, true,
     std::nullopt, 53},
    {"trapped failure, the log there", "@N1 *NONE.TXT", "2\r\n", std::nullopt, std::nullopt, false,
     "OLD ENTRY\r\n", 53},
};

// Writes the files that the scenario holds before its run through `write` (name, data).
inline void arrange(const SweepScenario& s,
                    const std::function<void(const std::string&, const std::string&)>& write) {
  write("Q.TXT", kSweepSayings);
  if (s.position) write("QUIPDEX.LIN", *s.position);
  if (s.oldReply) write("N1.OUT", kOldReply);
  if (s.log) write("ERROR.LOG", *s.log);
}

// What one run left, as the checks see it.
struct SweepOutcome {
  int status = 0;
  std::map<std::string, std::string> files;  // by name in the working directory
  std::string output;                        // standard output
  std::string screenReport;                  // the trap's report line on the screen, or ""
  std::size_t handles = 0;                   // host handles left open after the run
  std::size_t turns = 0;                     // turns still held after the run
  std::size_t turnsAtReport = 0;             // turns held when the trap's report began
  bool reportBeforeFault = false;            // the trap's report came before the fault
  // A fault that the run cannot tell from the world as it may be: a search, a look or a
  // removal that answers "not found" finds no file, as if someone had removed it a moment
  // before. Not checked.
  bool indistinguishable = false;
  std::string failedCall;  // the host call that the fault failed first
};

// The first number in the text, 0 when none is there.
inline int firstNumber(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_of("0123456789"), text.size()));
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// The error number of one whole entry of the error log, 0 when `entry` is none.
inline int loggedNumber(std::string_view entry) {
  const int number = firstNumber(entry);
  if (number == 0) return 0;
  if (entry == logEntry(number, "")) return number;
  // With a last-file line, the name stands between what the entry holds before and after it.
  const std::string around = logEntry(number, "\x01");
  const std::size_t before = around.find('\x01');
  const std::size_t after = around.size() - before - 1;
  if (entry.size() <= before + after) return 0;
  const std::string name(entry.substr(before, entry.size() - before - after));
  if (name.find_first_of("\r\n") != std::string::npos) return 0;
  return entry == logEntry(number, name) ? number : 0;
}

// The error number of the trap's report line, trimmed of its trailing blanks, with its text
// after the number; 0 when `report` is none.
inline int shownNumber(const std::string& report) {
  const int number = firstNumber(report);
  const std::string row = reportRow(number, "\x01");
  const std::size_t head = row.find('\x01');
  return number != 0 && report.size() > head && report.compare(0, head, row, 0, head) == 0 ? number
                                                                                           : 0;
}

// Notes what the run showed: its standard output and the trap's report line, row 23 without
// its trailing blanks.
inline void readScreen(SweepOutcome& o, const platform::FakeScreen& screen,
                       const platform::FakeProcess& process) {
  o.output = process.output;
  std::string row = screen.row(23);
  o.screenReport = row.erase(row.find_last_not_of(' ') + 1);
}

// The first line of a file: up to its first CR.
inline std::string firstLine(const std::string& data) {
  return data.substr(0, data.find('\r'));
}

// "" when the outcome is one that the run may leave, else what is wrong with it.
inline std::string sweepViolation(const SweepScenario& s, const SweepOutcome& o, bool once) {
  std::ostringstream wrong;
  if (o.status != 0 && o.status != 255) wrong << "status " << o.status << "; ";
  if (o.handles != 0) wrong << o.handles << " handles left open; ";
  if (o.turns != 0) wrong << o.turns << " turns held; ";
  if (o.turnsAtReport != 0) wrong << "a turn held across the report; ";
  for (const auto& [name, data] : o.files) {
    if (name != "Q.TXT" && name != "QUIPDEX.LIN" && name != "N1.OUT" && name != "ERROR.LOG") {
      wrong << "left behind: " << name << "; ";
    }
  }
  const auto file = [&](const char* name) -> std::optional<std::string> {
    const auto it = o.files.find(name);
    return it == o.files.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  if (file("Q.TXT") != kSweepSayings) wrong << "the saying file changed; ";

  // The position: absent where it was, the old number or the new one, never unreadable.
  const auto position = file("QUIPDEX.LIN");
  bool advanced = false;
  if (!position) {
    if (s.position) wrong << "QUIPDEX.LIN gone; ";
  } else if (!(s.position && firstLine(*position) == firstLine(*s.position))) {
    advanced = s.next && firstLine(*position) == *s.next && !firstLine(*position).empty();
    if (!advanced) wrong << "QUIPDEX.LIN holds \"" << *position << "\"; ";
  }

  // The reply: absent, whole, or the old one where the run ended before deleting it.
  const auto reply = file("N1.OUT");
  const bool replied = reply && s.reply && *reply == *s.reply;
  if (reply && !replied && !(s.oldReply && *reply == kOldReply && o.status == 255)) {
    wrong << "N1.OUT holds \"" << *reply << "\"; ";
  }

  // The log: as it was, or with one whole entry more.
  const std::string before = s.log.value_or("");
  const auto log = file("ERROR.LOG");
  int logged = 0;
  if (log && *log != before) {
    const std::string added = log->substr(std::min(before.size(), log->size()));
    logged = log->compare(0, before.size(), before) == 0 ? loggedNumber(added) : 0;
    if (logged == 0) wrong << "ERROR.LOG holds \"" << *log << "\"; ";
  } else if (!log && s.log) {
    wrong << "ERROR.LOG gone; ";
  }

  // No failure passes for success: a run that reports nothing did all it had to do, and a
  // report is logged with its number wherever the log step met no fault.
  const int shown = shownNumber(o.screenReport);
  const bool untrapped =
      o.status == 255 && o.output.find(" in line No line number") != std::string::npos;
  if (o.status == 255 && !untrapped) wrong << "status 255 without its report; ";
  if (shown == 0 && !untrapped) {
    if (s.reported != 0) wrong << "error " << s.reported << " not reported; ";
    if (s.reply && !replied) wrong << "no reply and no report; ";
    if (s.next && !advanced) wrong << "the position stayed without a report; ";
  }
  if (advanced && !replied && shown == 0 && !untrapped) wrong << "a saying lost unreported; ";
  if (logged != 0 && logged != shown) {
    wrong << "logged " << logged << " but shown " << shown << "; ";
  }
  if (shown != 0 && logged == 0 && once && o.reportBeforeFault == false) {
    wrong << "error " << shown << " shown but not logged; ";
  }
  return wrong.str();
}

// The kinds of host error that each fault answers with: the DOS error and extended error.
struct SweepFaultKind {
  const char* name;
  std::uint16_t error;
  std::uint16_t extended;
  bool persistent = true;  // also failing every call from the n-th on
};

// Runs every scenario with a fault at every call, once and, for a persistent kind, for good,
// for every kind, through `run` (scenario, the n-th call to fail or 0 for none, the kind, once,
// and the outcome to fill; it answers how many calls the run made). Prints how many runs and
// faults it made.
template <typename Kind>
void sweep(const char* host, const std::vector<Kind>& kinds,
           const std::function<std::size_t(const SweepScenario&, std::size_t, const Kind&, bool,
                                           SweepOutcome&)>& run) {
  std::size_t runs = 0;
  std::size_t faults = 0;
  std::size_t longest = 0;
  for (const SweepScenario& s : kSweepScenarios) {
    SweepOutcome clean;
    const std::size_t calls = run(s, 0, kinds.front(), true, clean);
    ++runs;
    longest = std::max(longest, calls);
    EXPECT_EQ(sweepViolation(s, clean, true), "") << s.name << ", no fault";
    EXPECT_EQ(clean.status, 0) << s.name;
    for (const Kind& kind : kinds) {
      for (const bool once : {true, false}) {
        if (!once && !kind.persistent) continue;
        for (std::size_t n = 1;; ++n) {
          SweepOutcome outcome;
          const std::size_t made = run(s, n, kind, once, outcome);
          ++runs;
          if (made < n) break;  // no fault met: every later n is the same run
          ++faults;
          if (outcome.indistinguishable) continue;
          const std::string wrong = sweepViolation(s, outcome, once);
          EXPECT_EQ(wrong, "") << s.name << ": call " << n << " (" << outcome.failedCall
                               << ") fails " << (once ? "once" : "from then on") << " with "
                               << kind.name;
          if (!wrong.empty()) return;
        }
      }
    }
  }
  std::printf(
      "fault sweep over the %s host: %zu runs, %zu of them with a fault met, up to %zu "
      "host calls a run, %zu kinds of fault\n",
      host, runs, faults, longest, kinds.size());
}

}  // namespace quipdex::testing
