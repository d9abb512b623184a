// A fresh directory under the system's temporary directory that is the process's working
// directory while it lives, for tests of the real back end of the host the tests are built
// for. The files it names are relative to it, so the DOS names in the tests are relative
// names too.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/dos_file_rules.h"
#include "platform/host.h"
#include "platform/host_file_system.h"

namespace quipdex::testing {

// The DOS file services over the host's file system, as the program has them.
struct HostDos {
  std::unique_ptr<platform::HostFileSystem> owned = platform::makeHostFileSystem();
  platform::HostFileSystem& backEnd = *owned;  // the host's own means
  platform::DosFileRules rules{backEnd};       // the DOS file services over them
  operator platform::DosFileServices&() { return rules; }
};

class HostTempDir {
 public:
  HostTempDir() {
    previous_ = std::filesystem::current_path();
    // A short name of capitals and digits, so that it is a valid 8.3 component too.
    static constexpr char kSymbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof kSymbols - 2);
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("no temporary directory");
      std::string name = "Q";
      for (int i = 0; i < 6; ++i)
        name += kSymbols[pick(random)];
      const auto candidate = std::filesystem::temp_directory_path() / name;
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    std::filesystem::current_path(path_);
  }
  ~HostTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Read-only files and directories inside do not stop the removal (tests run as root,
    // and permissions are put back first otherwise).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  HostTempDir(const HostTempDir&) = delete;
  HostTempDir& operator=(const HostTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The DOS name of a host file in this directory, absolute: C:\TMP\QAB12CD\NAME, with the
  // drive of the host where it has drive letters. Empty when some component of the
  // directory is no DOS name (an unusual TMPDIR).
  std::string dosName(const std::string& name) const {
    const std::string drive = path_.root_name().string();
    if (!drive.empty() && (drive.size() != 2 || drive[1] != ':')) return {};
    std::string dos = drive.empty() ? "C:" : drive;
    for (const auto& part : path_.relative_path()) {
      const std::string text = part.string();
      if (text.size() > 8 || text.find_first_of(".\\ ") != std::string::npos) return {};
      dos += "\\" + text;
    }
    return dos + "\\" + name;
  }

  void write(const std::string& name, const std::string& bytes) const {
    writeFile(path_ / name, bytes);
  }

  static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }

  std::string read(const std::string& name) const { return readFile(path_ / name); }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  bool exists(const std::string& name) const {
    std::error_code ignored;
    const auto type = std::filesystem::symlink_status(path_ / name, ignored).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::none;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace quipdex::testing
