// The static data of the data segment and how it is laid out. Every unit that has
// globals (the library, the graphics kernel, the readers, each program) declares its
// own initialised record, its texts and its zero-initialised record; build_image lays
// them out and fixes their near addresses, and the unit reaches them through typed
// accessors. No unit adds its globals to another unit's record.
//
// Layout, from DS:0000 up:
//   0000  16 bytes that nothing points into, so that no object has near address 0
//   0010  LibInit: the library's initialised data, then the library's texts
//   ....  each further unit's initialised record, followed by its texts
//   ....  LibBss, the library's zero-initialised data, then each further unit's
//   ....  the near heap, from heap_break up; then free space; then the stack.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/start/near_access.h"

namespace lib {

// The units besides the library that may bring static data, in the order their
// records lie in the segment. A program carries the ones it is built from.
enum class UnitSlot : std::uint8_t { graphics, readers, program };
inline constexpr std::size_t unit_slots = 3;

// Where one unit's records lie; 0 when the program does not carry the unit.
struct UnitPlace {
  Le16 init;  // initialised record; the unit's texts follow it
  Le16 bss;   // zero-initialised record
};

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
  Le16 init_end;   // end of the initialised data; the load image ends in its paragraph
  Le16 bss_start;  // the zero-initialised data runs from here ...
  Le16 bss_end;    // ... to here
  UnitPlace units[unit_slots];
};
static_assert(sizeof(LibInit) == 12 + 1 + 32 + 16 + 6 + 4 * unit_slots);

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
  Le16 pending_output;    // the name of an output still being written, or 0
};
static_assert(sizeof(LibBss) == 20 + 43 + 6 + 2);

inline constexpr std::uint16_t lib_init_offset = 0x10;

// A unit's texts: one for each enumerator of its text enumeration Id, which ends in
// count_, given in the enumerators' order and laid out one after the other with their
// NULs from a base that the layout gives; their offsets from the base are compile-time
// constants. A list with a text too few or too many does not compile (the constraint
// below), so no enumerator is ever left without its text, the last one included.
template <typename Id>
inline constexpr std::size_t text_count = static_cast<std::size_t>(Id::count_);

template <typename Id>
class TextTable {
 public:
  template <std::convertible_to<std::string_view>... Texts>
  requires(sizeof...(Texts) == text_count<Id>) constexpr TextTable(Texts... texts)
      : texts_{std::string_view(texts)...} {}

  constexpr std::string_view operator[](Id id) const {
    return texts_[static_cast<std::size_t>(id)];
  }
  // Offset of the text from the table's base; count_ gives the end of the last text.
  constexpr std::uint16_t offset(Id id) const {
    std::uint32_t a = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(id); ++k)
      a += static_cast<std::uint32_t>(texts_[k].size() + 1);
    return static_cast<std::uint16_t>(a);
  }
  void emit(std::vector<std::uint8_t>& image) const {
    for (std::string_view t : texts_) {
      image.insert(image.end(), t.begin(), t.end());
      image.push_back(0);
    }
  }

 private:
  std::array<std::string_view, text_count<Id>> texts_;
};

// The texts of a unit that has none.
enum class NoText : std::uint8_t { count_ };

// The number of texts from first to last, both included: a run such as the usage lines.
template <typename Id>
constexpr std::uint16_t texts_from_to(Id first, Id last) {
  return static_cast<std::uint16_t>(static_cast<std::size_t>(last) -
                                    static_cast<std::size_t>(first) + 1);
}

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
  stack_into_heap,
  count_
};

inline constexpr TextTable<Text> lib_texts{"c",
                                           "\r\nToo many arguments\r\n",
                                           "Not enough memory to run program",
                                           "\r\nABORT:- ",
                                           "\r\n",
                                           "Internal Memory allocation overflow, ",
                                           " bytes requested,  ",
                                           " bytes free\r\n\r\n",
                                           "Internal memory deallocation error in free()",
                                           "External Memory allocation overflow, ",
                                           "External Memory reallocation overflow, ",
                                           "k requested,  ",
                                           "k free\r\n\r\n",
                                           "TO MANY PARAMETERS!",
                                           "WILDCARD NAME TOO LONG!",
                                           "NOT ENOUGH MEMORY FOR THE ARGUMENT LIST!",
                                           "NOT ENOUGH STACK: IT WOULD RUN INTO THE HEAP!"};

inline constexpr std::uint16_t lib_texts_offset = lib_init_offset + sizeof(LibInit);

// The library's texts come right after LibInit, so their addresses are constants.
constexpr near_ptr text(Text t) {
  return static_cast<near_ptr>(lib_texts_offset + lib_texts.offset(t));
}

// What build_image takes from a unit.
struct UnitImage {
  UnitSlot slot;
  std::vector<std::uint8_t> init;  // the initialised record, then the texts with their NULs
  std::uint16_t bss_size = 0;
};

// What a program adds to the library's static data: its units, in slot order.
struct ProgramData {
  std::vector<UnitImage> units;
  std::uint16_t code_paras = 0x0600;
};

// The load image: the library's static data followed by the program's units'.
platform::ProgramImage build_image(const ProgramData& program);

inline LibInit& lib_init() { return near_ref<LibInit>(lib_init_offset); }
inline LibBss& lib_bss() { return near_ref<LibBss>(lib_init().bss_start); }
inline Le16& psp_segment() { return lib_bss().psp_segment; }

// A unit without one of the two records.
struct NoData {};

template <typename T>
inline constexpr std::uint16_t record_size = std::is_empty_v<T> ? 0 : sizeof(T);

[[noreturn]] void unit_not_loaded();

// A unit's static data: the initial value of its initialised record, its texts (one
// for each enumerator of TextId, see TextTable) and the type of its zero-initialised
// record. Declared once per unit as a constant:
//
//   inline constexpr StaticUnit<KelvatInit, KelvatBss, KelvatText> kelvat_data{
//       UnitSlot::program, kelvat_initial(), {"usage ...", "Pass 1"}};
//   kelvat_data.bss().silent_pass = 1;   print_line(kelvat_data.text(KelvatText::usage));
template <typename Init, typename Bss, typename TextId = NoText>
class StaticUnit {
  static_assert(alignof(Init) == 1 && alignof(Bss) == 1, "records are byte-aligned views");
  static_assert(std::is_trivially_copyable_v<Init> && std::is_trivially_copyable_v<Bss>);

 public:
  constexpr StaticUnit(UnitSlot slot, Init initial, TextTable<TextId> texts = {})
      : slot_(slot), initial_(initial), texts_(texts) {}

  Init& init() const { return near_ref<Init>(place().init); }
  Bss& bss() const { return near_ref<Bss>(place().bss); }
  near_ptr init_address() const { return place().init; }
  near_ptr bss_address() const { return place().bss; }
  near_ptr text(TextId id) const {
    return static_cast<near_ptr>(place().init + record_size<Init> + texts_.offset(id));
  }
  // The text i places after first, in a run of texts such as the usage lines.
  near_ptr text_after(TextId first, std::uint16_t i) const {
    return text(static_cast<TextId>(static_cast<std::size_t>(first) + i));
  }

  UnitImage image() const {
    UnitImage u{slot_, {}, record_size<Bss>};
    if constexpr (!std::is_empty_v<Init>) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(&initial_);
      u.init.assign(b, b + sizeof(Init));
    }
    texts_.emit(u.init);
    return u;
  }

 private:
  const UnitPlace& place() const {
    const UnitPlace& p = lib_init().units[static_cast<std::size_t>(slot_)];
    if (p.init == 0) unit_not_loaded();
    return p;
  }

  UnitSlot slot_;
  Init initial_;
  TextTable<TextId> texts_;
};

}  // namespace lib
