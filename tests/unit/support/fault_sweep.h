// A fault sweep over whole runs: a host call of a run fails, the n-th of the run, once or from
// then on, and n goes from 1 up until a run makes fewer calls than n. After every run the
// files are checked against what may be left, whatever failed: the position file absent, as it
// was or with the new number; the reply absent or whole; the error log as it was or with one
// whole entry more; nothing else in the directory; no handle or turn left; and no failure that
// passes for success. The sweep runs over the fake host and over the real one of the build.
#pragma once

#include <gtest/gtest.h>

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

// The number at the start of the text, which it then no longer holds; 0 when none is there.
inline int leadingNumber(std::string_view& text) {
  int number = 0;
  const char* end = text.data();
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    end = std::from_chars(text.data(), text.data() + text.size(), number).ptr;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

// The error number of one whole entry of the error log, 0 when `entry` is none.
inline int loggedNumber(std::string_view entry) {
  constexpr std::string_view kHead = "*** Quipdex *** Execution error # ";
  constexpr std::string_view kLastFile = "Last file opened ";
  if (!entry.starts_with(kHead)) return 0;
  entry.remove_prefix(kHead.size());
  const int number = leadingNumber(entry);
  if (!entry.starts_with("\r\n\r\n\r\n")) return 0;
  entry.remove_prefix(6);
  if (entry.starts_with(kLastFile)) {
    const std::size_t end = entry.find_first_of("\r\n");
    if (end == std::string_view::npos || end == kLastFile.size() ||
        entry.substr(end, 2) != "\r\n") {
      return 0;
    }
    entry.remove_prefix(end + 2);
  }
  return entry == std::string(66, '-') + "\r\n" ? number : 0;
}

// How the report on the screen begins.
inline constexpr std::string_view kReportHead = "Quipdex Execution Error # ";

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
  } else if (s.position && firstLine(*position) == firstLine(*s.position)) {
  } else if (s.next && firstLine(*position) == *s.next && !firstLine(*position).empty()) {
    advanced = true;
  } else {
    wrong << "QUIPDEX.LIN holds \"" << *position << "\"; ";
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
  int shown = 0;
  if (std::string_view report = o.screenReport; report.starts_with(kReportHead)) {
    report.remove_prefix(kReportHead.size());
    shown = leadingNumber(report);
    if (!report.starts_with("  ")) shown = 0;
  }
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
};

// Runs every scenario with a fault at every call, once and for good, for every kind, through
// `run` (scenario, the n-th call to fail or 0 for none, the kind, once, and the outcome to
// fill; it answers how many calls the run made). Prints how many runs and faults it made.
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
