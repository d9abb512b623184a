// A fresh directory under the system's temporary directory that is the process's working
// directory while it lives, for tests of the real Linux back end. The files it names are
// relative to it, so the DOS names in the tests are relative names too.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/disk_files.h"
#include "platform/linux/linux_platform.h"

namespace quipdex::testing {

// The DOS file services over the host's file system, as the program has them.
struct HostDos {
  platform::LinuxHostFiles means;
  platform::DiskFiles files{means};
  operator platform::DosFiles&() { return files; }
};

class HostTempDir {
 public:
  HostTempDir() {
    previous_ = std::filesystem::current_path();
    // A short name of capitals and digits, so that it is a valid 8.3 component too.
    std::string pattern = (std::filesystem::temp_directory_path() / "QXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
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

  // The DOS name of a host file in this directory, absolute: C:\TMP\QAB12CD\NAME. Empty when
  // some component of the directory is no DOS name (an unusual TMPDIR).
  std::string dosName(const std::string& name) const {
    std::string dos = "C:";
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
