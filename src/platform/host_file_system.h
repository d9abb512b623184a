// What one host's file system gives the platform layer: its own means, and nothing of the
// policy that every host shares. DosFileRules (dos_file_rules.h) answers the DOS file services
// over it: it finds the entry of a DOS name in any case, reads ahead in blocks, makes every new
// file out of sight until its first contents, names the program's temporaries, keeps the
// rotation's turn, refuses what DOS refuses and waits out another run's hold of a moment. A
// back end implements this interface once per host, with its host calls and one table that
// turns host errors into DOS answers (the rows of host_errors.h, looked up with meaningIn).
// This header is all that a back end must do; the conformance table of the tests
// (tests/unit/platform/host/) holds its clauses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace quipdex::platform {

// The byte of a file that the rotation's turn and a temporary's mark lock: far beyond any
// file's data, so that no read, write or DOS lock of the file meets it. lockedByOther looks
// at the bytes below it only, so that nobody's turn is ever taken for a DOS lock.
inline constexpr std::uint64_t kTurnByte = std::uint64_t{1} << 62;

// What a host knows of a file or an entry, for the rules to decide what DOS refuses: what it
// is, its DOS attributes (the host's own facts turned into DosAttribute bits: that mapping is
// host knowledge), its size.
struct HostEntry {
  enum class Kind : std::uint8_t {
    missing,    // nothing of that name
    diskFile,   // a file of the disk
    directory,  // a directory
    other,      // a device, a pipe or anything else that is no disk file
  };
  Kind kind = Kind::missing;
  std::uint8_t attributes = 0;  // DosAttribute bits
  std::uint64_t size = 0;       // of a disk file
};

// Paths. A host that finds an entry under any spelling of its name itself (findsAnySpelling:
// case and short names are its file system's, as on Windows) is handed prepared names whole,
// as DosFileServices has them (a drive letter, ":", a separator and the components, "\" and
// "/" both separating). A host that does not is handed host paths: the path of a drive's
// root or of a directory of its current one (pathOf) and components joined with "/", each spelt as
// the host directory holds it, which the rules find for it over look and list; it takes each path
// exactly as spelt. Either way no path has an empty component, and a path is bytes. Where the
// host has symbolic links, a path that is one stands for the entry at its end when it is
// read; it is written through only where the link belongs to the process's user or to the
// owner of the directory it stands in (any other is kAccessDenied for writing); a new file is
// never made through one.
//
// Handles are small numbers below FFFFh (the layer keeps a table indexed by them), valid from
// the call that gives one until close, discard or a nameFile that succeeds takes it back; the
// layer hands in no other. Calls come one at a time, from one thread. Every failed call answers
// its error with the extended error that the DOS services report after it (after
// kFailedOnDriveFault, the drive fault), and with the host's error number and the name of the
// host call where a host call failed. A host error is answered as the back end's error table
// says; an error that no row names is a general failure of the disk. Counts are host sizes;
// the layer never asks for more than its read-ahead block.
//
// A host decides no DOS rule: it reports facts (HostEntry) and the rules refuse what DOS
// refuses (a directory or device opened as a file, a read-only file written or removed); the
// rules never ask to open what look found to be no disk file. A host still refuses on its own
// what it refuses itself, with the answer of its error table; and an open never waits for or
// sets going what it opens (a pipe, a device that took the path meanwhile): it answers with
// what the handle is on, and the rules close it.
//
// Every call but the two turns answers at once. Where another process holds a file in the way
// (a byte-range or whole-file lock, a deny mode, a file it is giving a name), the answer is
// kAccessDenied with the extended error kLockViolation or kSharingViolation; the rules wait
// out such a hold of a moment, through pause(), for open, createUnnamed, createTemporary,
// nameFile and remove.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;

  // ---- Drives, as DosFileServices ----------------------------------------------------------

  // The layer asks whether a drive exists once per drive (0 to 25) and run, and asks for the
  // current directory only of a drive that exists. A host of one drive has it as C:.

  virtual int currentDrive() = 0;
  virtual bool driveExists(int drive) = 0;
  virtual Answer currentDirectory(int drive, std::string& directory) = 0;

  // ---- Paths ---------------------------------------------------------------------------------

  // Whether the host finds an entry under any spelling of its name itself (see Paths above).
  virtual bool findsAnySpelling() = 0;
  // What the entry of the path is: a disk file, a directory or another kind, with its size;
  // its DOS attributes when `attributes` is asked (the read-only bit at least, and hidden and
  // system), else those that cost the host nothing more. No entry, or a symbolic link that
  // leads nowhere, is kFileNotFound with Kind::missing; a directory on the way that is missing
  // or is none, kPathNotFound. A look never waits for or sets going what it looks at.
  // `listed`, asked only of a host that finds any spelling, is the entry's name as a DOS
  // directory lists it: its own name when that is a DOS name (eight bytes, a dot and three),
  // else the host's short name of it. (Elsewhere it is the path's last component.)
  virtual Answer look(const std::string& path, bool attributes, HostEntry& entry,
                      std::string* listed = nullptr) = 0;
  // Asked only of a host that does not find any spelling itself: the host path of a drive's
  // root and the first `components` components of its current directory (as currentDirectory
  // gave them, "\\" separating), that other components are joined to (kInvalidDrive as
  // currentDirectory); and the name of every entry of a directory but "." and "..", in any
  // order, kAccessDenied for one that may be searched but not listed.
  virtual Answer pathOf(int drive, std::size_t components, std::string& path) = 0;
  virtual Answer list(const std::string& directory,
                      const std::function<void(std::string_view name)>& visit) = 0;

  // ---- Opening -------------------------------------------------------------------------------

  // Opens the entry of the path, at its start, without truncating it, whatever its attributes:
  // the rules close it again where DOS refuses it. `entry` tells what the handle is on (a
  // directory where the host opens those) and its size, which sizes the read-ahead block; its
  // attributes come from look. A file that the host lets only be appended to opens for
  // reading, and for reading and writing with every write landing at its end, as after
  // appendAtEnd; for writing only it is kAccessDenied.
  virtual Answer open(const std::string& path, Access access, HostEntry& entry) = 0;
  // Whether another process holds a lock on the open file's bytes below kTurnByte that
  // conflicts with reading (a lock for writing) or with writing (any lock), asked at once and
  // without taking one. A host without locks answers false.
  virtual bool lockedByOther(Handle handle, bool writing) = 0;
  // Whether the two handles are open on one file: the same file, not merely the same name,
  // which another process may have given a new file meanwhile. True when the host cannot tell.
  virtual bool sameFile(Handle one, Handle other) = 0;

  // ---- New files -----------------------------------------------------------------------------

  // A new empty file, read-write, in the directory of the path, that has no name yet: no
  // other process can meet it, and the process's end leaves nothing of it, however the process
  // ends. kNotSupported where the host can make none there: the rules then make the new file
  // under a temporary name of their own.
  virtual Answer createUnnamed(const std::string& directory) = 0;
  // A new empty file of exactly that path, read-write, made exclusively: kFileExists when an
  // entry has the path, a symbolic link included, which is never followed. It is hidden from
  // the directory search under that path, and marked as held for as long as its handle is
  // open, so that a temporary that a killed run left (where the host can leave one at all) is
  // told from one that a living run holds: the host removes those leftovers itself, and only
  // those whose name has the form of temporary_names.h.
  virtual Answer createTemporary(const std::string& temporary) = 0;
  // Gives a new file (from createUnnamed or createTemporary) the path, in the directory it was
  // made in, with every byte written to it; the handle is closed then. It never replaces a
  // file or a directory: kFileExists when one has that path by now. A symbolic link of that
  // path is replaced, never followed. kNotSupported for an unnamed file that the host cannot
  // give a name (the rules then move its bytes into a temporary). A failure leaves the handle
  // open on the file, whose bytes the layer may then read (after a seek to the start) before
  // it calls discard.
  virtual Answer nameFile(Handle handle, const std::string& path) = 0;
  // Closes a new file that is not to appear: nothing of it is left.
  virtual void discard(Handle handle) = 0;

  // ---- The rotation's turn ---------------------------------------------------------------------

  // Locks kTurnByte of the open disk file for this handle, exclusively, with a lock of the
  // kind that network file systems carry between machines where they carry locks; waits up
  // to `milliseconds` while another handle, of any process, holds it. The lock goes with the
  // handle's close and with the process, however it ends. kAccessDenied with kLockViolation
  // when the wait runs out; kNotSupported where the file system takes no such lock, or where
  // what holds it is another program's lock of more than that byte.
  virtual Answer lockTurn(Handle handle, std::uint32_t milliseconds) = 0;
  // A handle that holds the turn of the directory, for a file that is not there yet: it waits
  // and ends as lockTurn does, but may hold on this machine only. kNotSupported where the host
  // can have no such turn there. close gives it back. It keeps out the handles of other
  // processes; a second one of this process may be had at once where the host's turn is the
  // thread's own (on Windows a mutex, which the thread that owns it has again), so the rules
  // never ask for two.
  virtual Answer lockDirectory(const std::string& directory, std::uint32_t milliseconds) = 0;

  // ---- Transfers -------------------------------------------------------------------------------

  // Value is the number of bytes read: fewer than asked only at the end of the file, 0 there.
  // An interrupted host call is tried again.
  virtual Answer read(Handle handle, std::uint8_t* into, std::size_t count) = 0;
  // Writes all of it, going on after partial host writes. Value is the number of bytes
  // written: fewer than given when the disk is full or the file has reached its size limit.
  virtual Answer write(Handle handle, const std::uint8_t* from, std::size_t count) = 0;
  // The file's size now.
  virtual Answer size(Handle handle) = 0;
  // Makes the file end at `at`, which is the handle's position (DosFileServices::write with a
  // count of 0), also where it ends there already: the rules skip that cut.
  virtual Answer cut(Handle handle, std::uint64_t at) = 0;
  // DosFileServices::seek; with an offset of 0 from the current position, the position.
  virtual Answer seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  // DosFileServices::appendAtEnd.
  virtual void appendAtEnd(Handle handle) = 0;
  // DosFileServices::close, for a handle that open or a turn gave; the handle is gone whatever
  // the answer, and an interrupted close counts as done.
  virtual Answer close(Handle handle) = 0;

  // ---- Removal -------------------------------------------------------------------------------

  // Removes the entry of the path, whatever its attributes (the rules refuse a read-only one
  // first); a symbolic link is removed itself, not what it points to. The path is free once
  // the removal answers, also where the host keeps a removed file that another process holds
  // open until that process lets go of it.
  virtual Answer remove(const std::string& path) = 0;

  // ---- Waiting and chance --------------------------------------------------------------------

  // Lets that many microseconds pass (or a little more, as the host's clock allows).
  virtual void pause(std::uint32_t microseconds) = 0;
  // Bits from the system's random source, which nobody can foresee.
  virtual std::uint64_t randomNumber() = 0;
};

}  // namespace quipdex::platform
