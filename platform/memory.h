// The emulated PC's address space: 1 MiB of real-mode memory plus the 64 KiB that
// segment 0xFFFF reaches past it. Every seg:off lands inside this array, so no
// emulated access can touch host memory.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// The PC stores words low byte first, and the host must too: the hot loops load and
// store the PC's words and the files' words whole (a 16-bit pixel, four of them in one
// 64-bit load) rather than byte by byte. This is the one check for all of them.
static_assert(std::endian::native == std::endian::little,
              "the host must be little-endian like the PC");

namespace platform {

using segment_t = std::uint16_t;

inline constexpr std::size_t memory_size = 0x110000;

constexpr std::uint32_t linear(segment_t seg, std::uint16_t off) {
  return (std::uint32_t{seg} << 4) + off;
}

// A little-endian 16-bit field inside a record that lives in emulated memory. It is
// made of bytes only, so a record built from these views has alignment 1 and the
// exact width the PC program laid out.
struct Le16 {
  std::uint8_t b[2];
  constexpr operator std::uint16_t() const {
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  constexpr Le16& operator=(std::uint16_t v) {
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  constexpr Le16& operator+=(std::uint16_t v) {
    return *this = static_cast<std::uint16_t>(*this + v);
  }
  constexpr Le16& operator-=(std::uint16_t v) {
    return *this = static_cast<std::uint16_t>(*this - v);
  }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

struct Le32 {
  std::uint8_t b[4];
  constexpr operator std::uint32_t() const {
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
  }
  constexpr Le32& operator=(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
};
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);

[[noreturn]] void platform_fault(const char* what);

class Memory {
 public:
  // The array comes zero-filled from calloc, which for a block this size maps fresh
  // pages from the host: the pages the program never touches cost nothing, so a
  // short run does not pay for clearing 1.1 MB.
  Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(memory_size, 1))) {
    if (bytes_ == nullptr) platform_fault("no host memory for the address space");
  }

  std::uint8_t read8(segment_t seg, std::uint16_t off) const { return bytes_[linear(seg, off)]; }
  void write8(segment_t seg, std::uint16_t off, std::uint8_t v) { bytes_[linear(seg, off)] = v; }
  // Word accesses stay inside the segment: offset 0xFFFF pairs with offset 0, as on the PC.
  std::uint16_t read16(segment_t seg, std::uint16_t off) const {
    return static_cast<std::uint16_t>(read8(seg, off) |
                                      (read8(seg, static_cast<std::uint16_t>(off + 1)) << 8));
  }
  void write16(segment_t seg, std::uint16_t off, std::uint16_t v) {
    write8(seg, off, static_cast<std::uint8_t>(v));
    write8(seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(v >> 8));
  }
  std::uint32_t read32(segment_t seg, std::uint16_t off) const {
    return read16(seg, off) |
           (std::uint32_t{read16(seg, static_cast<std::uint16_t>(off + 2))} << 16);
  }
  void write32(segment_t seg, std::uint16_t off, std::uint32_t v) {
    write16(seg, off, static_cast<std::uint16_t>(v));
    write16(seg, static_cast<std::uint16_t>(off + 2), static_cast<std::uint16_t>(v >> 16));
  }

  // Host view of count bytes from seg:off. The range must not run past the end of
  // the address space; anything inside one segment window always fits.
  std::uint8_t* span(segment_t seg, std::uint16_t off, std::size_t count) {
    const std::size_t at = linear(seg, off);
    if (count > memory_size - at) platform_fault("memory span leaves the address space");
    return bytes_.get() + at;
  }
  const std::uint8_t* span(segment_t seg, std::uint16_t off, std::size_t count) const {
    const std::size_t at = linear(seg, off);
    if (count > memory_size - at) platform_fault("memory span leaves the address space");
    return bytes_.get() + at;
  }

  // A record laid out in emulated memory, viewed in place. The reference is for the
  // moment of access; it is never kept in emulated memory. A record reaches its
  // fields through seg:off + n, which wraps inside the segment on the PC, so one that
  // runs past the end of its segment is refused rather than read from the next.
  template <typename T>
  T& ref(segment_t seg, std::uint16_t off) {
    static_assert(alignof(T) == 1, "records in emulated memory are byte-aligned views");
    static_assert(sizeof(T) <= 0x10000, "a record fits in one segment");
    if (sizeof(T) > 0x10000u - off) platform_fault("record runs past the end of its segment");
    return *reinterpret_cast<T*>(bytes_.get() + linear(seg, off));
  }

  // Byte copies by linear address that wrap at the end of the address space, used by
  // DOS transfers whose buffer can start anywhere.
  void copy_in(std::uint32_t at, const std::uint8_t* src, std::size_t count) {
    while (count > 0) {
      at %= memory_size;
      const std::size_t piece = std::min(count, memory_size - at);
      std::memcpy(bytes_.get() + at, src, piece);
      at += static_cast<std::uint32_t>(piece);
      src += piece;
      count -= piece;
    }
  }
  void copy_out(std::uint32_t at, std::uint8_t* dst, std::size_t count) const {
    while (count > 0) {
      at %= memory_size;
      const std::size_t piece = std::min(count, memory_size - at);
      std::memcpy(dst, bytes_.get() + at, piece);
      at += static_cast<std::uint32_t>(piece);
      dst += piece;
      count -= piece;
    }
  }
  void fill(std::uint8_t value) { std::memset(bytes_.get(), value, memory_size); }

 private:
  struct Release {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Release> bytes_;
};

}  // namespace platform
