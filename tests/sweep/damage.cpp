/*
 * Builds damaged copies of a good file's bytes, each with a label that tells a failing test what
 * was changed. Three generators cut the bytes short, overwrite chosen fields or scatter seeded
 * changes, and each case starts from the good bytes, so damage does not add up between cases. The
 * little-endian helpers leave bounds to their callers.
 */
#include "tests/sweep/damage.h"

namespace damage {

std::vector<std::uint32_t> edge_values16() { return {0, 1, 0x7FFF, 0x8000, 0xFFFF}; }
std::vector<std::uint32_t> edge_values8() { return {0, 1, 0x7F, 0x80, 0xFF}; }

Field field(const std::string& name, std::size_t offset, unsigned width,
            std::vector<std::uint32_t> extra) {
  Field f{name, offset, width, width == 1 ? edge_values8() : edge_values16()};
  f.values.insert(f.values.end(), extra.begin(), extra.end());
  return f;
}

std::uint32_t get_le(const Bytes& b, std::size_t offset, unsigned width) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= std::uint32_t{b[offset + i]} << (8 * i);
  return v;
}

void put_le(Bytes& b, std::size_t offset, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<Damaged> truncations(const Bytes& good, std::size_t stride) {
  std::vector<Damaged> out;
  // Stops before the full length, so the intact file is no case; a stride of 0 would loop forever.
  for (std::size_t n = 0; n < good.size(); n += stride)
    out.push_back({"cut to " + std::to_string(n) + " bytes", Bytes(good.data(), good.data() + n)});
  return out;
}

std::vector<Damaged> field_values(const Bytes& good, const std::vector<Field>& fields) {
  std::vector<Damaged> out;
  for (const Field& f : fields) {
    // Keeps get_le and put_le inside the buffer.
    if (f.offset + f.width > good.size()) continue;
    const std::uint32_t mask = f.width == 1 ? 0xFF : 0xFFFF;
    for (const std::uint32_t v : f.values) {
      // Compared after masking, as an extra value may be wider than the field: 300 in one byte
      // becomes 44.
      if ((v & mask) == get_le(good, f.offset, f.width)) continue;
      Damaged d{f.name + " = " + std::to_string(v & mask), good};
      put_le(d.bytes, f.offset, f.width, v & mask);
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::vector<Damaged> random_bytes(const Bytes& good, std::size_t from, std::size_t count,
                                  std::uint32_t seed) {
  std::vector<Damaged> out;
  // Keeps the size subtraction below from wrapping.
  if (from >= good.size()) return out;
  Random r(seed);
  for (std::size_t i = 0; i < count; ++i) {
    Damaged d{"random bytes (seed " + std::to_string(seed) + ", case " + std::to_string(i) + "):",
              good};
    const unsigned changes = 1 + r.below(4);
    for (unsigned c = 0; c < changes; ++c) {
      // Positions may repeat, the later value winning. Drawing position before value is part of
      // what a seed reproduces.
      const std::size_t at = from + r.below(static_cast<std::uint32_t>(good.size() - from));
      const auto value = static_cast<std::uint8_t>(r.next() >> 24);
      d.bytes[at] = value;
      d.label += " [" + std::to_string(at) + "]=" + std::to_string(value);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace damage
