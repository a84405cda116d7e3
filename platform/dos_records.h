// The records MS-DOS keeps in the program's memory, as typed byte-aligned views:
// the memory control block below every DOS block, the 43-byte record a directory
// search fills in the disk transfer area, and the program segment prefix. The DOS
// stand-in writes them, the library reads and rewrites them, and the tests inspect
// them through these same views, so no offset into them is written by hand twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace platform {

// The paragraph below every DOS memory block. Only the first five bytes mean
// anything; the rest of the paragraph is left as it is.
struct MemoryControlBlock {
  std::uint8_t signature;  // 'M' when a block follows; anything else ends the chain
  Le16 owner;              // 0 free, else the owner's PSP paragraph
  Le16 size;               // paragraphs, this one not counted
};
static_assert(sizeof(MemoryControlBlock) == 5);
static_assert(offsetof(MemoryControlBlock, signature) == 0);
static_assert(offsetof(MemoryControlBlock, owner) == 1);
static_assert(offsetof(MemoryControlBlock, size) == 3);

inline constexpr std::uint8_t mcb_mid = 'M';   // another block follows
inline constexpr std::uint8_t mcb_last = 'Z';  // what DOS writes in the last block

// The paragraph after mcb's block: its next control block, or its first paragraph
// when mcb is the control block. 32 bits, so a damaged size shows as leaving the
// address space instead of wrapping round it.
constexpr std::uint32_t mcb_next(segment_t mcb, std::uint16_t size) {
  return std::uint32_t{mcb} + 1 + size;
}

// The part of a search record that DOS keeps for itself between find-first and
// find-next. Ours holds the drive and the number of the host search it continues;
// the program never reads it.
struct SearchReserved {
  std::uint8_t drive;  // 1 = A:, 3 = C:
  std::uint8_t unused_1[12];
  Le16 search_id;  // which of DOS's live searches this record continues
  std::uint8_t unused_2[6];
};
static_assert(sizeof(SearchReserved) == 21);
static_assert(offsetof(SearchReserved, search_id) == 13);

// What a search hands back about the entry it found: the part of the search record
// from offset 21 on, which is what the program's callers see.
struct SearchResult {
  std::uint8_t attribute;
  Le16 time;      // DOS packed time of the last change
  Le16 date;      // DOS packed date
  Le32 size;      // bytes
  char name[13];  // NAME.EXT, the dot only with an extension, upper case, NUL-ended
};
static_assert(sizeof(SearchResult) == 22);

// The 43 bytes of the disk transfer area a directory search fills.
struct SearchRecord {
  SearchReserved reserved;
  SearchResult result;
};
static_assert(sizeof(SearchRecord) == 43);
static_assert(offsetof(SearchRecord, result) == 21);
static_assert(offsetof(SearchRecord, result) + offsetof(SearchResult, attribute) == 21);
static_assert(offsetof(SearchRecord, result) + offsetof(SearchResult, time) == 22);
static_assert(offsetof(SearchRecord, result) + offsetof(SearchResult, date) == 24);
static_assert(offsetof(SearchRecord, result) + offsetof(SearchResult, size) == 26);
static_assert(offsetof(SearchRecord, result) + offsetof(SearchResult, name) == 30);

// The program segment prefix: the 256 bytes DOS puts in front of a program.
struct ProgramSegmentPrefix {
  std::uint8_t int20[2];  // CD 20: a return to offset 0 ends the program
  Le16 memory_top;        // the first paragraph beyond the program's memory
  std::uint8_t dos_area[0x7C];
  std::uint8_t tail_length;  // characters in the command tail, the CR not counted
  char tail[0x7F];           // the tail, then a CR (0x0D)
};
static_assert(sizeof(ProgramSegmentPrefix) == 0x100);
static_assert(offsetof(ProgramSegmentPrefix, int20) == 0);
static_assert(offsetof(ProgramSegmentPrefix, memory_top) == 2);
static_assert(offsetof(ProgramSegmentPrefix, tail_length) == 0x80);
static_assert(offsetof(ProgramSegmentPrefix, tail) == 0x81);

// Also the transfer area DOS sets for a starting program.
inline constexpr std::uint16_t psp_tail_offset = offsetof(ProgramSegmentPrefix, tail_length);

}  // namespace platform
