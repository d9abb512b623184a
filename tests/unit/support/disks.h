// The disks that the shared tests of the file services run on, each behind one small
// interface: the in-memory fake, and the file system of the host in a fresh temporary
// directory that is the working directory while the disk lives, through the back end of the
// host the tests are built for.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <ostream>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/services.h"
#include "support/host_temp_dir.h"

namespace quipdex::testing {

// Files and directories are named relative to the current directory, "/" separating.
class Disk {
 public:
  virtual ~Disk() = default;

  // The DOS file services of the disk, as the program has them.
  virtual platform::DosFileServices& dos() = 0;

  virtual void write(const std::string& name, const std::string& bytes) = 0;
  virtual std::string read(const std::string& name) = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual void makeDirectory(const std::string& name) = 0;
  virtual void makeReadOnly(const std::string& name) = 0;
  // Another process appends to the file through a handle of its own.
  virtual void appendElsewhere(const std::string& name, const std::string& bytes) = 0;
  // The absolute DOS name of a file in the current directory; empty when there is none.
  virtual std::string absoluteName(const std::string& name) = 0;
};

// The fake's current directory is the root of C:.
class FakeDisk final : public Disk {
 public:
  platform::DosFileServices& dos() override { return dos_; }
  void write(const std::string& name, const std::string& bytes) override {
    files_.addFile(path(name), bytes);
  }
  std::string read(const std::string& name) override { return files_.contents(path(name)); }
  bool exists(const std::string& name) override { return files_.exists(path(name)); }
  void makeDirectory(const std::string& name) override { files_.addDirectory(path(name)); }
  void makeReadOnly(const std::string& name) override {
    files_.setAttributes(path(name), platform::kReadOnlyAttribute);
  }
  void appendElsewhere(const std::string& name, const std::string& bytes) override {
    files_.addFile(path(name), files_.contents(path(name)) + bytes);
  }
  std::string absoluteName(const std::string& name) override { return path(name); }

 private:
  static std::string path(const std::string& name) { return "C:\\" + name; }

  platform::FakeFileSystem files_;
  platform::DosFileRules dos_{files_};
};

// Read-only is the host's own: the owner-write bit on Linux, the attribute on Windows.
class HostDisk final : public Disk {
 public:
  platform::DosFileServices& dos() override { return host_.rules; }
  void write(const std::string& name, const std::string& bytes) override {
    dir_.write(name, bytes);
  }
  std::string read(const std::string& name) override { return dir_.read(name); }
  bool exists(const std::string& name) override { return dir_.exists(name); }
  void makeDirectory(const std::string& name) override {
    std::filesystem::create_directory(dir_.path() / name);
  }
  void makeReadOnly(const std::string& name) override {
    std::filesystem::permissions(dir_.path() / name, std::filesystem::perms(0444));
  }
  void appendElsewhere(const std::string& name, const std::string& bytes) override {
    std::ofstream out(dir_.path() / name, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << name;
  }
  std::string absoluteName(const std::string& name) override { return dir_.dosName(name); }

 private:
  HostTempDir dir_;
  HostDos host_;
};

struct DiskKind {
  const char* name;
  std::unique_ptr<Disk> (*make)();
};

inline void PrintTo(const DiskKind& kind, std::ostream* out) {
  *out << kind.name;
}

inline std::string diskName(const ::testing::TestParamInfo<DiskKind>& info) {
  return info.param.name;
}

inline const DiskKind kDisks[] = {
    {"Fake", [] { return std::unique_ptr<Disk>(new FakeDisk); }},
    {"Host", [] { return std::unique_ptr<Disk>(new HostDisk); }},
};

}  // namespace quipdex::testing
