// A small Windows program that the tests run beside quipdex.exe, in the same wine prefix.
//
//   windows_helper run PROGRAM HEX
//       Starts PROGRAM with the exact command line whose OEM bytes HEX spells (two hex digits a
//       byte), with this process's standard streams, waits for it and ends with its exit
//       status. So the tests choose every byte and every blank of the command line, which
//       wine's own start-up would quote and re-join.
//   windows_helper hold MODE FILE
//       Opens FILE and holds it until standard input ends: MODE "deny-all" shares nothing,
//       "deny-write" shares reading only, "deny-delete" shares reading and writing but not
//       deletion, "share-all" shares reading, writing and deletion (as indexers, virus
//       scanners and viewers hold files), "lock" takes an exclusive byte-range lock over the
//       whole file and "lock-shared" a shared one. Writes "held" and a line end once the file
//       is held.
//   windows_helper attrib LETTERS FILE
//       Gives FILE exactly the attributes named by LETTERS (R read-only, H hidden, S system,
//       A archive; "-" for none).
//   windows_helper attributes FILE
//       Writes the letters of FILE's attributes (R, H, S, A, D directory) and a line end.
//   windows_helper codepage
//       Writes the OEM code page and a line end.
//
// A failure of the helper itself is written to standard error with the Windows error code,
// and the helper ends with status 125.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "windows_helper: %s failed, error %lu\n", what, GetLastError());
  std::exit(125);
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: windows_helper run PROGRAM HEX | hold MODE FILE | attrib LETTERS FILE |"
      " attributes FILE | codepage\n",
      stderr);
  std::exit(125);
}

int hexDigit(wchar_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  usage();
}

std::string fromHex(std::wstring_view hex) {
  if (hex.size() % 2 != 0) usage();
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1])));
  }
  return bytes;
}

std::wstring fromOem(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  if (length == 0) fail("MultiByteToWideChar");
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

int runProgram(const wchar_t* program, std::wstring_view hex) {
  std::wstring commandLine = fromOem(fromHex(hex));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    fail("CreateProcessW");
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.hProcess, &status)) fail("GetExitCodeProcess");
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

void waitForEndOfInput() {
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got != 0) {
  }
}

int holdFile(std::wstring_view mode, const wchar_t* name) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (mode == L"deny-all") {
    share = 0;
  } else if (mode == L"deny-write") {
    share = FILE_SHARE_READ;
  } else if (mode == L"share-all") {
    share |= FILE_SHARE_DELETE;
  } else if (mode != L"deny-delete" && mode != L"lock" && mode != L"lock-shared") {
    usage();
  }
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  if (mode == L"lock" || mode == L"lock-shared") {
    OVERLAPPED from{};
    const DWORD flags = (mode == L"lock" ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                        static_cast<DWORD>(LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from)) fail("LockFileEx");
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  waitForEndOfInput();
  CloseHandle(file);
  return 0;
}

int setAttributes(std::wstring_view letters, const wchar_t* name) {
  DWORD attributes = 0;
  for (wchar_t c : letters) {
    if (c == L'R') {
      attributes |= FILE_ATTRIBUTE_READONLY;
    } else if (c == L'H') {
      attributes |= FILE_ATTRIBUTE_HIDDEN;
    } else if (c == L'S') {
      attributes |= FILE_ATTRIBUTE_SYSTEM;
    } else if (c == L'A') {
      attributes |= FILE_ATTRIBUTE_ARCHIVE;
    } else if (c != L'-') {
      usage();
    }
  }
  if (!SetFileAttributesW(name, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    fail("SetFileAttributesW");
  }
  return 0;
}

int showAttributes(const wchar_t* name) {
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) fail("GetFileAttributesW");
  const struct {
    DWORD bit;
    char letter;
  } letters[] = {{FILE_ATTRIBUTE_READONLY, 'R'},
                 {FILE_ATTRIBUTE_HIDDEN, 'H'},
                 {FILE_ATTRIBUTE_SYSTEM, 'S'},
                 {FILE_ATTRIBUTE_ARCHIVE, 'A'},
                 {FILE_ATTRIBUTE_DIRECTORY, 'D'}};
  for (const auto& l : letters) {
    if (attributes & l.bit) std::fputc(l.letter, stdout);
  }
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

// Built with -municode: the arguments arrive as UTF-16, so file names reach the file
// functions as the tests wrote them, whatever the code pages.
int wmain(int argc, wchar_t** argv) {
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  if (command == L"run" && argc == 4) return runProgram(argv[2], argv[3]);
  if (command == L"hold" && argc == 4) return holdFile(argv[2], argv[3]);
  if (command == L"attrib" && argc == 4) return setAttributes(argv[2], argv[3]);
  if (command == L"attributes" && argc == 3) return showAttributes(argv[2]);
  if (command == L"codepage" && argc == 2) {
    std::printf("%u\n", GetOEMCP());
    return 0;
  }
  usage();
}
