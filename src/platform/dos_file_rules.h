// The DOS file services over the file system of a real host: what every host shares lives
// here once, the host's own means in a HostFileSystem. A DOS name finds its host entry here
// (its own spelling first, then any case); reads are served from one read-ahead block, as a
// disk cache would serve them; a file opened for writing is written in place, the same file
// with its owner, permissions, attributes and links. DOS's refusals (what is no disk file,
// what is read-only, a name with an empty component) and the wait for a file that another
// run holds for a moment are decided here too.
//
// Two guarantees that DOS never gave are made here, and the core relies on them:
//
// A new file appears under its name only with its contents. A file that create makes stays
// out of sight until the close that follows its first write (or cut) through a handle on it:
// no other process meets it, and within this process an open of its name finds it, still at
// its start. A write to it that fails or takes fewer bytes than given means it never appears,
// neither empty nor in part. One that is closed without a write gets its name, empty, when
// the services end. When someone else gives a file that name in the meantime, the written
// contents go into theirs, over it, or at its end for a handle that appends; one closed
// without a write leaves theirs as it is; a failure there is the close's answer.
//
// Runs take turns at the position file: runs in one directory take turns from the read of
// the position file to its rewrite, so that runs at the same moment deliver one saying after
// another. takeTurn waits while another run has the turn there, kTurnWait at most, then holds
// it until endTurn or the end of the process, however it ends; another run's turn is never
// seen as a lock of the file. The turn is taken on the position file or, before there is one,
// on its directory; where the file system takes no locks, the run goes on without one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file_system.h"
#include "platform/services.h"

namespace quipdex::platform {

class DosFileRules final : public DosFileServices {
 public:
  explicit DosFileRules(HostFileSystem& host);
  // A new file gets its name now (one closed without a write, empty), unless one has it by
  // now or a write to it failed; what is still open is closed, the turn given back.
  ~DosFileRules() override;
  DosFileRules(const DosFileRules&) = delete;
  DosFileRules& operator=(const DosFileRules&) = delete;

  int currentDrive() override { return host_.currentDrive(); }
  bool driveExists(int drive) override;
  Answer currentDirectory(int drive, std::string& directory) override;
  Answer open(const std::string& name, Access access) override;
  Answer create(const std::string& name) override;
  Answer read(Handle handle, std::uint8_t* into, std::uint16_t count) override;
  Answer write(Handle handle, const std::uint8_t* from, std::uint16_t count) override;
  Answer seek(Handle handle, std::int64_t offset, Origin origin) override;
  Answer close(Handle handle) override;
  Answer remove(const std::string& name) override;
  Answer findFirst(const std::string& name, std::string& found) override;
  void appendAtEnd(Handle handle) override;
  Answer takeTurn(const std::string& name) override;
  void endTurn() override;

  // How long a run waits for the turn, in milliseconds, before it reports the file as held.
  static constexpr std::uint32_t kTurnWait = 5000;

 private:
  struct OpenHandle;
  struct NewFile;
  // Where a prepared name lands on the host, and what is there.
  struct Place {
    std::string path;       // the entry's host path, or where a new entry of the name goes
    std::string directory;  // the host path of the directory that holds it
    HostEntry entry;        // Kind::missing where there is none
    std::string listed;     // its name as a DOS directory lists it
  };

  std::string joined(std::string_view directory, std::string_view component) const;
  std::size_t writtenFrom(const std::string& name, std::size_t& shared) const;
  bool hasEmptyComponent(const std::string& name) const;
  Answer otherSpelling(const std::string& directory, std::string_view component,
                       std::string& other);
  Answer entryIn(std::string_view component, bool attributes, Place& place);
  Answer find(const std::string& name, bool attributes, Place& place, bool listed = false);
  Answer placeOfNew(const std::string& name, Place& place);
  static bool refuses(const HostEntry& entry, bool writing);
  bool waitedFor(int attempt);
  template <typename HostCall>
  Answer waitedOut(HostCall call);
  Answer openFound(const Place& place, Access access, HostEntry& entry);
  Answer makeTemporary(const std::string& directory);
  Answer turnOnFile(const std::string& name, Place& place);
  Answer lendTurn();
  Answer openAt(const Place& place, Access access);
  Answer openTurnsFile(const std::string& name, Access access);
  const Place* turnPlaceOf(const std::string& name) const;
  bool lockedForLong(Handle handle, bool writing);
  Answer heldTurn(Answer locked);
  Answer cutHere(Handle handle, OpenHandle* h);
  OpenHandle* handleOf(Handle handle);
  OpenHandle& adopt(Handle handle);
  NewFile* newFileNamed(const std::string& name);
  Answer nameNewFile(NewFile& file, bool written);
  Answer moveToTemporary(NewFile& file);
  Answer copyInto(NewFile& file, bool atEnd);
  Answer copyBytes(Handle from, Handle to);
  void forget(NewFile& file);
  void dropReadAhead(Handle handle, OpenHandle& h);

  // Whether each drive exists, asked of the host once per run: on some hosts every
  // question is a round trip to a server, and every name asks for its drive.
  enum class Drive : std::uint8_t { unasked, present, missing };

  HostFileSystem& host_;
  const bool anySpelling_;          // the host is handed prepared names whole
  std::array<Drive, 26> drives_{};  // A: to Z:
  // The current directory that the host gave for each drive: the host's own spelling, in
  // which an empty component is never the caller's.
  std::array<std::string, 26> currentDirectories_;
  std::vector<std::unique_ptr<OpenHandle>> handles_;  // indexed by handle
  std::vector<std::unique_ptr<NewFile>> newFiles_;    // made, not yet named
  bool unnamedUnnamable_ = false;  // the host gave an unnamed file no name: temporaries only
  static constexpr Handle kNoHandle = 0xFFFF;
  Handle fileTurn_ = kNoHandle;       // the position file's lock, while the run has the turn
  Handle directoryTurn_ = kNoHandle;  // its directory's, where the file was not there
  std::string turnName_;              // the position file's prepared name, with fileTurn_
  Place turnPlace_;                   // its entry, as the turn found it
  static constexpr std::size_t kReadAhead = 64 * 1024;
  static constexpr std::size_t kSector = 512;
  static constexpr int kWaits = 12;        // pauses while another process holds a file
  static constexpr int kTurnMoves = 8;     // new files of the position file's name followed
  Handle aheadOwner_ = kNoHandle;          // the handle that the read-ahead block serves
  std::unique_ptr<std::uint8_t[]> ahead_;  // the read-ahead block, from the first read on
  std::size_t aheadSize_ = 0;
};

}  // namespace quipdex::platform
