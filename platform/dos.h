// MS-DOS as the programs see it: INT 21h over host files and directories, the
// memory control block chain in emulated memory, and the PSP. Internal to platform/.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_listings.h"
#include "platform/dos_records.h"
#include "platform/machine.h"

namespace platform {

// Thrown by function 4Ch and caught only by Machine::run, or by Machine::attempt for a
// part of the program that fails under --keep-going: the one place where host control
// flow jumps.
struct ProgramTerminated {
  int code;
};

class Dos {
 public:
  Dos(Machine& m, const Profile& profile);
  ~Dos();

  void int21(Regs& r);
  void load(segment_t psp, segment_t top, const std::string& tail);
  segment_t first_mcb() const { return first_mcb_; }
  int open_host_files() const;
  void close_everything();
  // For Machine::attempt: which handles are open, and closing those opened since (as
  // DOS closes what an ending process leaves open).
  std::vector<bool> open_handles() const;
  void close_handles_opened_since(const std::vector<bool>& open_before);
  // The program's memory as pieces of the address space (linear start, bytes): each
  // block of the chain that the program owns, with its control block, and the control
  // block of every free block. What a free block holds is no one's.
  void program_memory(std::vector<MemoryPiece>& pieces);

 private:
  enum class Kind : std::uint8_t { closed, console_in, console_out, null_device, host };
  // A host file's handle reads ahead: the programs read a row or a few bytes per
  // call, and one host read per call costs more than the work on the bytes. The
  // bytes read ahead are what the file held when they were read; every write or
  // create of the same host file drops them first (see drop_read_ahead), so a later
  // read sees the file as it is. The descriptor is this handle's alone, so its
  // offset moves only by our own calls and host_pos follows it.
  struct Handle {
    Kind kind = Kind::closed;
    int fd = -1;
    bool regular = false;  // a regular host file: only those read ahead
    std::uint64_t dev = 0, ino = 0;
    std::int64_t host_pos = 0;                  // the descriptor's offset
    std::unique_ptr<std::uint8_t[]> ahead;      // allocated at the first read
    std::int64_t ahead_start = 0;               // file offset of ahead[0]
    std::uint32_t ahead_len = 0, ahead_at = 0;  // bytes held; the next one to give
    bool ahead_to_end = false;                  // they end where the file ended when they were read
    // A created file takes its own name at its close (see Dos::create): it is written
    // under a temporary name, or as a file of no name when the output is new.
    bool output = false;
    bool unnamed = false;
    std::string temporary;  // empty for an unnamed file
    std::string named;      // the host name the program created, as resolved
    std::string target;     // where the rename or link goes: a symbolic link's final target
    int pending_slot = -1;
    bool abandoned = false;  // deleted while open: nothing is renamed at its close
    // An output's bytes not yet handed to the host (see Dos::write); the descriptor's
    // offset is host_pos, the program's host_pos + held_len.
    std::unique_ptr<std::uint8_t[]> held;
    std::uint32_t held_len = 0;
  };
  struct SearchEntry {
    std::string name;  // upper-case 8.3
    std::uint8_t attribute;
    std::uint16_t time, date;
    std::uint32_t size;
  };
  struct Search {
    std::uint16_t id;
    std::vector<SearchEntry> entries;
    std::size_t next = 0;
  };

  // memory
  void allocate(Regs& r);
  void release(Regs& r);
  void resize(Regs& r);
  bool valid_mcb(segment_t mcb) const;
  void merge_free_after(segment_t mcb);
  // files
  void create(Regs& r);
  void open(Regs& r);
  void take_opened(Regs& r, int h, int fd, const std::string& host);
  void close(Regs& r);
  void read(Regs& r);
  void write(Regs& r);
  void seek(Regs& r);
  void remove(Regs& r);
  void truename(Regs& r);
  int new_handle() const;
  Handle* handle(std::uint16_t h);
  void take_host_file(int h, int fd, const struct stat& st);
  void drop_read_ahead(Handle& h);
  void drop_read_ahead_of(std::uint64_t dev, std::uint64_t ino);
  void create_in_place(Regs& r, int h, const std::string& host);
  int create_unnamed(const std::string& target, const std::string& shown, int& slot);
  bool commit_output(Handle& h);
  bool link_unnamed(Handle& h);
  std::size_t write_held(Handle& h, std::span<const std::uint8_t> bytes, int& err);
  bool flush_held(Handle& h);
  void drop_held(Handle& h);
  void note_unless_disk_full(const Handle& h, int err);
  bool name_unnamed(Handle& h, const std::string& from);
  void discard_output(Handle& h);
  // What DOS does with a handle its process left open when it ends.
  void close_left_open(Handle& h);
  // search
  void find_first(Regs& r);
  void find_next(Regs& r);
  void fill_dta(const SearchEntry& e, std::uint16_t id);

  std::string read_path(segment_t seg, std::uint16_t off) const;
  static void fail(Regs& r, std::uint16_t error);

  Machine& m_;
  std::string cwd_;
  host_names::DirectoryListings listings_;  // kept between calls: see directory_listings.h
  host_names::DirectoryListings* kept_listings_ = nullptr;  // &listings_, or none
  std::vector<Handle> handles_;
  segment_t first_mcb_ = 0;
  segment_t current_psp_ = 0;
  segment_t dta_seg_ = 0;
  std::uint16_t dta_off_ = psp_tail_offset;
  std::deque<Search> searches_;
  std::vector<std::uint8_t> io_;  // staging for a transfer that wraps the address space
  std::uint16_t next_search_id_ = 1;
  std::int64_t disk_left_;  // bytes the disk still takes, or -1 for no limit
  // What the host says of this process, read once: new outputs get the permission
  // bits the mask leaves, a replaced file's own bits and owner go to its successor.
  struct HostProcess {
    unsigned umask = 022;
    unsigned pid = 0;
    unsigned euid = 0, egid = 0;
  } host_;
  unsigned temp_serial_ = 0;                    // tells this run's temporary names apart
  std::unique_ptr<std::uint8_t[]> spare_held_;  // a closed output's buffer, for the next one
  // Whether new outputs may be written as unnamed files: unknown until the first one,
  // and no once the host refused one (no /proc to link them from, or a file system
  // that has no unnamed files).
  enum class Unnamed : std::uint8_t { unknown, yes, no } unnamed_ = Unnamed::unknown;
};

}  // namespace platform
