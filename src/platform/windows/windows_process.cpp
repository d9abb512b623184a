// The process services on Windows: the command tail from the process's own command line,
// the standard devices, Ctrl-Break as a console control handler, and the keyboard as the
// console's input records.
#include <windows.h>

#include <atomic>

#include "platform/windows/windows_platform.h"

namespace quipdex::platform {

namespace {

// The console input while the keystroke wait reads it, else null.
std::atomic<HANDLE> keyWaitInput{nullptr};

// Ctrl-C and Ctrl-Break are taken here, so that they cannot end the run between two steps;
// every other event goes on to the next handler. During the keystroke wait either one is
// put into the input as the key Ctrl-C, for a console that signals them even with processed
// input off (Ctrl-Break always, Ctrl-C on a terminal under wine).
BOOL WINAPI ignoreBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (const HANDLE input = keyWaitInput.load()) {
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'C';
    key.Event.KeyEvent.uChar.AsciiChar = 0x03;
    key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    WriteConsoleInputA(input, &key, 1, &written);
  }
  return TRUE;
}

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Keys that only change others (Shift, Ctrl, Alt, the locks) type nothing on their own.
bool typesSomething(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

HANDLE consoleInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return isConsoleHandle(input) ? input : nullptr;
}

}  // namespace

// The program's name ends at the closing quote when it starts with one, else at the first
// blank or tab; whatever follows, separators included, is the tail.
std::string commandTailOf(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const std::size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    at = commandLine.find_first_of(L" \t");
    if (at == std::wstring_view::npos) at = commandLine.size();
  }
  const std::wstring_view rest = commandLine.substr(at);
  if (rest.empty()) return {};
  const int length = static_cast<int>(rest.size());
  const int bytes =
      WideCharToMultiByte(CP_OEMCP, 0, rest.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string tail(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, rest.data(), length, tail.data(), bytes, nullptr, nullptr);
  return tail;
}

WindowsProcess::WindowsProcess() : tail_(commandTailOf(GetCommandLineW())) {}

WindowsProcess::~WindowsProcess() {
  setBreakChecking(true);
}

bool WindowsProcess::isConsole(int handle) {
  return isConsoleHandle(GetStdHandle(handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

// Raw bytes, as DOS wrote them: no translation of line ends. A handle that takes nothing
// more (a closed pipe) ends it quietly: nothing more can be reported there.
void WindowsProcess::writeStandardOutput(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

// Off: the handler that ignores Ctrl-C and Ctrl-Break is in place; on: it is removed.
void WindowsProcess::setBreakChecking(bool on) {
  if (on == breakChecking_) return;
  SetConsoleCtrlHandler(ignoreBreak, on ? FALSE : TRUE);
  breakChecking_ = on;
}

void WindowsProcess::flushKeyboard() {
  if (const HANDLE input = consoleInput()) FlushConsoleInputBuffer(input);
}

// Input records with processed input off, so that Ctrl-C is a key like any other, until
// a key that types something goes down; the input mode is put back.
std::uint8_t WindowsProcess::readKeyUnechoed() {
  const HANDLE input = consoleInput();
  if (input == nullptr) return 0;
  DWORD mode = 0;
  GetConsoleMode(input, &mode);
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT));
  keyWaitInput.store(input);
  SetConsoleCtrlHandler(ignoreBreak, TRUE);
  std::uint8_t key = 0;
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputA(input, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        typesSomething(record.Event.KeyEvent)) {
      key = static_cast<std::uint8_t>(record.Event.KeyEvent.uChar.AsciiChar);
      break;
    }
  }
  SetConsoleCtrlHandler(ignoreBreak, FALSE);
  keyWaitInput.store(nullptr);
  SetConsoleMode(input, mode);
  return key;
}

void WindowsProcess::pause(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace quipdex::platform
