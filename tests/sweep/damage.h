// Damaged copies of a good file, the same every run: cut at every length, named fields
// set to the values that break counts and sizes (0, 1, the 16-bit sign edge, all ones,
// or values chosen for the format), and bytes changed at positions and to values drawn
// from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace damage {

using Bytes = std::vector<std::uint8_t>;

struct Damaged {
  std::string label;  // what was done, for the failure message
  Bytes bytes;
};

// A little-endian field of 1 or 2 bytes and the values to put in it.
struct Field {
  std::string name;
  std::size_t offset;
  unsigned width;
  std::vector<std::uint32_t> values;
};

// 0, 1, 0x7FFF, 0x8000, 0xFFFF.
std::vector<std::uint32_t> edge_values16();
// 0, 1, 0x7F, 0x80, 0xFF.
std::vector<std::uint32_t> edge_values8();
// The edge values of the field's width and the extra ones given.
Field field(const std::string& name, std::size_t offset, unsigned width,
            std::vector<std::uint32_t> extra = {});

// Every length from 0 to size - 1, each one step more stride (1: every length).
std::vector<Damaged> truncations(const Bytes& good, std::size_t stride = 1);
// One copy per field and value (values the field already holds are left out).
std::vector<Damaged> field_values(const Bytes& good, const std::vector<Field>& fields);
// count copies, each with 1 to 4 bytes at or after `from` set to values from the seed.
std::vector<Damaged> random_bytes(const Bytes& good, std::size_t from, std::size_t count,
                                  std::uint32_t seed);

// A small deterministic generator (xorshift32), the same on every machine.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }

 private:
  std::uint32_t state_;
};

std::uint32_t get_le(const Bytes& b, std::size_t offset, unsigned width);
void put_le(Bytes& b, std::size_t offset, unsigned width, std::uint32_t value);

}  // namespace damage
