// The program's data segment: the static data both programs carry (start-up
// parameters, the library's globals, its message texts), the near pointer and far
// block conventions, and the room the program reserves on its own stack.
//
// Layout, from DS:0000 up:
//   0000  16 bytes that nothing points into, so that no object has near address 0
//   0010  LibInit: the library's initialised data
//   ....  the library's texts (TextPool), then the program's own initialised data
//   ....  zero-initialised data: LibBss, then the program's own
//   ....  the near heap, from heap_break up; then free space; then the stack.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace lib {

using platform::Le16;
using platform::Le32;
using platform::segment_t;
using near_ptr = std::uint16_t;  // offset into the data segment; 0 is null

inline constexpr std::uint16_t even(std::uint32_t n) {
  return static_cast<std::uint16_t>((n + 1) & ~1u);
}

// Initialised data of the library, at a fixed offset. The last words are the
// link-time constants the start-up code and the globals' accessors rely on.
struct LibInit {
  Le16 heap_stack_max_paras;      // 4096
  Le16 heap_stack_min_paras;      // 512
  Le16 top_reserve_paras;         // 96
  Le16 heap_reserve;              // 512
  Le16 heap_break;                // just past the zero-initialised data, even
  Le16 strict_alloc;              // 1
  std::uint8_t pit_mode_pending;  // 1
  std::uint8_t handle_mode[32];   // 2 2 2 1 1 0 ...
  char timer_text[16];            // "00:00:00.000"; room for hours of four digits
  Le16 init_end;     // end of the initialised data; the load image ends in its paragraph
  Le16 bss_start;    // the zero-initialised data runs from here ...
  Le16 bss_end;      // ... to here
  Le16 program_bss;  // the program's own zero-initialised data
};
static_assert(sizeof(LibInit) == 12 + 1 + 32 + 16 + 8);

// Zero-initialised data of the library: the globals start-up clears.
struct LibBss {
  Le16 psp_segment;
  Le16 file_error;
  Le16 silent_mode;
  Le16 free_list;
  Le16 arena_start;
  // the expanded argument list
  Le16 pool_start, pool_next, pool_end;
  Le16 pointer_list;
  Le16 list_count;
  std::uint8_t search_buffer[43];
  char number_digits[6];  // decimal digits of one number, filled from the end
};
static_assert(sizeof(LibBss) == 20 + 43 + 6);

inline constexpr std::uint16_t lib_init_offset = 0x10;

// Constant texts in the initialised data, laid out one after the other with their
// NULs. Their near addresses are link-time constants.
template <std::size_t N>
struct TextPool {
  std::array<std::string_view, N> texts;
  std::uint16_t base;

  constexpr near_ptr at(std::size_t i) const {
    std::uint32_t a = base;
    for (std::size_t k = 0; k < i; ++k) a += static_cast<std::uint32_t>(texts[k].size() + 1);
    return static_cast<near_ptr>(a);
  }
  constexpr std::uint16_t end() const { return at(N); }
  void emit(std::vector<std::uint8_t>& image) const {
    image.resize(base, 0);
    for (std::string_view t : texts) {
      image.insert(image.end(), t.begin(), t.end());
      image.push_back(0);
    }
  }
};

enum class Text : std::uint8_t {
  program_name,
  too_many_arguments,
  not_enough_memory,
  abort_prefix,
  line_end,
  internal_overflow,
  bytes_requested,
  bytes_free,
  deallocation_error,
  external_overflow,
  external_realloc_overflow,
  k_requested,
  k_free,
  too_many_parameters,
  wildcard_too_long,
  no_room_for_arguments,
  count_
};

inline constexpr TextPool<static_cast<std::size_t>(Text::count_)> lib_texts{
    {"c", "\r\nToo many arguments\r\n", "Not enough memory to run program", "\r\nABORT:- ", "\r\n",
     "Internal Memory allocation overflow, ", " bytes requested,  ", " bytes free\r\n\r\n",
     "Internal memory deallocation error in free()", "External Memory allocation overflow, ",
     "External Memory reallocation overflow, ", "k requested,  ", "k free\r\n\r\n",
     "TO MANY PARAMETERS!", "WILDCARD NAME TOO LONG!", "NOT ENOUGH MEMORY FOR THE ARGUMENT LIST!"},
    lib_init_offset + sizeof(LibInit)};

constexpr near_ptr text(Text t) { return lib_texts.at(static_cast<std::size_t>(t)); }

// Where a program's own initialised data begins.
inline constexpr std::uint16_t program_init_offset = even(lib_texts.end());

// What a program adds to the library's static data.
struct ProgramData {
  std::vector<std::uint8_t> init;  // placed at program_init_offset
  std::uint16_t bss_size = 0;
  std::uint16_t code_paras = 0x0600;
};

// The load image: the library's static data followed by the program's.
platform::ProgramImage build_image(const ProgramData& program);

// ---- access to the data segment ----

inline platform::Machine& pc() { return platform::machine(); }
inline segment_t data_segment() { return pc().cpu.ds; }

inline std::uint8_t* near_bytes(near_ptr p, std::size_t count) {
  return pc().mem.span(data_segment(), p, count);
}
template <typename T>
T& near_ref(near_ptr p) {
  return pc().mem.ref<T>(data_segment(), p);
}
inline std::uint8_t near_byte(near_ptr p) { return pc().mem.read8(data_segment(), p); }
inline void set_near_byte(near_ptr p, std::uint8_t v) { pc().mem.write8(data_segment(), p, v); }
inline std::uint16_t near_word(near_ptr p) { return pc().mem.read16(data_segment(), p); }
inline void set_near_word(near_ptr p, std::uint16_t v) { pc().mem.write16(data_segment(), p, v); }

inline std::uint8_t* far_bytes(segment_t seg, std::uint16_t off, std::size_t count) {
  return pc().mem.span(seg, off, count);
}
template <typename T>
T& far_ref(segment_t seg, std::uint16_t off) {
  return pc().mem.ref<T>(seg, off);
}

inline LibInit& lib_init() { return near_ref<LibInit>(lib_init_offset); }
inline LibBss& lib_bss() { return near_ref<LibBss>(lib_init().bss_start); }

// ---- the program's stack ----

inline std::uint16_t stack_pointer() { return pc().cpu.sp; }

// Room the program keeps on its own stack for as long as this object lives: the
// stack pointer moves down by the (even) size, so the heap sees the room as taken.
class StackSpace {
 public:
  explicit StackSpace(std::uint16_t bytes) : bytes_(even(bytes)) {
    pc().cpu.sp = static_cast<std::uint16_t>(pc().cpu.sp - bytes_);
    address_ = pc().cpu.sp;
  }
  ~StackSpace() { pc().cpu.sp = static_cast<std::uint16_t>(pc().cpu.sp + bytes_); }
  StackSpace(const StackSpace&) = delete;
  StackSpace& operator=(const StackSpace&) = delete;
  near_ptr address() const { return address_; }

 private:
  std::uint16_t bytes_;
  near_ptr address_;
};

}  // namespace lib
