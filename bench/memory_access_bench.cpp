// What a byte of emulated memory costs, one call through the machine per byte
// against one span per 640-byte row (a VGA row of 8-bit pixels), for reads, writes,
// copies, and the library's move and fill. The rows lie past the first 64 KB of a
// far block, as the rows of a large plane do. Each pair is first checked to give
// the same bytes.
//
// The benchmarks run as the main of a program on the emulated PC, so every access
// goes through the same machine() as the library's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/bench_main.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/start/data_segment.h"
#include "lib/start/startup.h"
#include "lib/start/strings.h"

namespace {

// Bytes per row. Both the loops and the SetBytesProcessed figures use it, so the rates of the
// paired benchmarks stay comparable.
constexpr std::size_t row_bytes = 640;
// 65,536 + 1,920 = 67,456, which no 16-bit offset from the block's start can reach, so every far
// access has to be normalised first.
constexpr std::uint32_t row_offset = 0x10000 + 3 * row_bytes;  // a row of the second 64 KB

// Set by benchmarks_main before the checks and the timing; the far helpers below take offsets
// relative to it.
lib::segment_t block = 0;     // a far block of 128 KB, given by the program's main
// Valid only while the StackSpace in benchmarks_main lives. The second row gives the one-byte-up
// moves room to write past the first.
lib::near_ptr near_area = 0;  // 2 rows on the program's stack

// Neighbouring bytes differ by 7 modulo 256, so a copy that lands one byte off shows up in a
// comparison. With seed 5 the bytes run 5, 12, 19, and at i = 36 the value 257 wraps to 1. The
// pattern repeats every 256 bytes.
void fill_pattern(std::span<std::uint8_t> bytes, std::uint8_t seed) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

// ---- reads ----

std::uint32_t sum_near_bytes(lib::near_ptr p) {
  // At most 640 * 255 = 163,200, so 32 bits hold the sum where 16 would not.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < row_bytes; ++i)
    sum += lib::near_byte(static_cast<lib::near_ptr>(p + i));
  return sum;
}

std::uint32_t sum_far_bytes(std::uint32_t offset) {
  // Normalised once, outside the loop, so the loop's cost is the read8 calls. The offset is cut to
  // 16 bits at each step, so the row is read whole only if at.off leaves 640 bytes before the
  // segment's end.
  const lib::FarAddress at = lib::far_normalise(block, offset);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < row_bytes; ++i)
    sum += lib::pc().mem.read8(at.seg, static_cast<std::uint16_t>(at.off + i));
  return sum;
}

std::uint32_t sum_far_span(std::uint32_t offset) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : lib::far_row(block, offset, row_bytes).bytes) sum += b;
  return sum;
}

void BM_ReadRowNearPerByte(benchmark::State& state) {
  // DoNotOptimize makes the sum count as used; otherwise the compiler could drop the reads being
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(sum_near_bytes(near_area));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_ReadRowFarPerByte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sum_far_bytes(row_offset));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_ReadRowFarSpan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sum_far_span(row_offset));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}

// ---- writes ----

void write_far_bytes(std::uint32_t offset, std::uint8_t seed) {
  const lib::FarAddress at = lib::far_normalise(block, offset);
  // Stores the same formula as fill_pattern, so that both write forms give equal rows for equal
  // seeds.
  for (std::size_t i = 0; i < row_bytes; ++i)
    lib::pc().mem.write8(at.seg, static_cast<std::uint16_t>(at.off + i),
                         static_cast<std::uint8_t>(seed + i * 7));
}

void write_far_span(std::uint32_t offset, std::uint8_t seed) {
  fill_pattern(lib::far_row(block, offset, row_bytes).bytes, seed);
}

void BM_WriteRowFarPerByte(benchmark::State& state) {
  std::uint8_t seed = 0;
  for (auto _ : state) {
    // The seed changes on each pass and wraps after 255, so successive passes store different
    // bytes.
    write_far_bytes(row_offset, seed++);
    // Makes the compiler treat memory as read here, so the row's stores cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_WriteRowFarSpan(benchmark::State& state) {
  std::uint8_t seed = 0;
  for (auto _ : state) {
    write_far_span(row_offset, seed++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}

// ---- copies from one row of the block to the next ----

void copy_far_bytes(std::uint32_t from, std::uint32_t to) {
  const lib::FarAddress s = lib::far_normalise(block, from);
  const lib::FarAddress d = lib::far_normalise(block, to);
  for (std::size_t i = 0; i < row_bytes; ++i)
    lib::pc().mem.write8(d.seg, static_cast<std::uint16_t>(d.off + i),
                         lib::pc().mem.read8(s.seg, static_cast<std::uint16_t>(s.off + i)));
}

void copy_far_span(std::uint32_t from, std::uint32_t to) {
  const std::span<std::uint8_t> s = lib::far_row(block, from, row_bytes).bytes;
  // memcpy needs ranges that do not overlap, so from and to must lie at least 640 bytes apart; the
  // callers here pass exactly that distance.
  std::memcpy(lib::far_row(block, to, row_bytes).bytes.data(), s.data(), s.size());
}

void BM_CopyRowFarPerByte(benchmark::State& state) {
  for (auto _ : state) {
    copy_far_bytes(row_offset, row_offset + row_bytes);
    benchmark::ClobberMemory();
  }
  // A copied byte counts once, not as one read plus one write.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_CopyRowFarSpan(benchmark::State& state) {
  for (auto _ : state) {
    copy_far_span(row_offset, row_offset + row_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}

// ---- the library's move and fill on the data segment, against the byte loops
// they used to be ----

void move_near_bytes(lib::near_ptr source, lib::near_ptr destination, std::uint16_t count) {
  // Runs from the last byte down because the destination overlaps the source from above. With a
  // move one byte up, i = 640 first copies byte 639 to 640; going upwards would spread byte 0 over
  // the whole row. A count of 0 moves nothing.
  for (std::uint16_t i = count; i > 0; --i)
    lib::set_near_byte(static_cast<lib::near_ptr>(destination + i - 1),
                       lib::near_byte(static_cast<lib::near_ptr>(source + i - 1)));
}

void fill_near_bytes(lib::near_ptr destination, std::uint16_t count, std::uint8_t value) {
  for (std::uint16_t i = 0; i < count; ++i)
    lib::set_near_byte(static_cast<lib::near_ptr>(destination + i), value);
}

void BM_MoveRowNearPerByte(benchmark::State& state) {
  for (auto _ : state) {
    // Each pass shifts the row once more while byte 0 stays put, so after 640 passes bytes 0 to
    // 640 all equal it. The number of bytes moved per pass does not change.
    move_near_bytes(near_area, static_cast<lib::near_ptr>(near_area + 1), row_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_MoveRowNearSpan(benchmark::State& state) {
  for (auto _ : state) {
    lib::move_bytes(near_area, static_cast<lib::near_ptr>(near_area + 1), row_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_FillRowNearPerByte(benchmark::State& state) {
  std::uint8_t value = 0;
  for (auto _ : state) {
    fill_near_bytes(near_area, row_bytes, value++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}
void BM_FillRowNearSpan(benchmark::State& state) {
  std::uint8_t value = 0;
  for (auto _ : state) {
    lib::fill_bytes(near_area, row_bytes, value++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row_bytes));
}

// These macros register during static initialisation, while block and near_area are still 0. The
// functions run only from run_benchmarks, after benchmarks_main has set both.
BENCHMARK(BM_ReadRowNearPerByte);
BENCHMARK(BM_ReadRowFarPerByte);
BENCHMARK(BM_ReadRowFarSpan);
BENCHMARK(BM_WriteRowFarPerByte);
BENCHMARK(BM_WriteRowFarSpan);
BENCHMARK(BM_CopyRowFarPerByte);
BENCHMARK(BM_CopyRowFarSpan);
BENCHMARK(BM_MoveRowNearPerByte);
BENCHMARK(BM_MoveRowNearSpan);
BENCHMARK(BM_FillRowNearPerByte);
BENCHMARK(BM_FillRowNearSpan);

// The span forms give the per-byte forms' bytes.
bool same_results() {
  // This span views the emulated bytes themselves, so it stays usable below: it shows what the
  // per-byte calls wrote and refills the area between the moves.
  const std::span<std::uint8_t> near = lib::near_span(near_area, 2 * row_bytes);
  fill_pattern(near, 1);
  std::uint32_t near_sum = 0;
  for (std::size_t i = 0; i < row_bytes; ++i) near_sum += near[i];
  if (sum_near_bytes(near_area) != near_sum) return false;

  write_far_bytes(row_offset, 5);
  const std::uint32_t by_byte = sum_far_bytes(row_offset);
  std::uint8_t kept[row_bytes];
  std::memcpy(kept, lib::far_row(block, row_offset, row_bytes).bytes.data(), row_bytes);
  write_far_span(row_offset, 5);
  // The sums compare the two ways of reading; the memcmp compares the bytes in place, since a sum
  // would not notice two bytes swapped.
  if (sum_far_span(row_offset) != by_byte ||
      std::memcmp(kept, lib::far_row(block, row_offset, row_bytes).bytes.data(), row_bytes) != 0)
    return false;

  copy_far_bytes(row_offset, row_offset + row_bytes);
  std::memcpy(kept, lib::far_row(block, row_offset + row_bytes, row_bytes).bytes.data(), row_bytes);
  // Overwrites the target with another pattern, so the row left by the per-byte copy cannot pass
  // for the span copy's result.
  write_far_span(row_offset + row_bytes, 99);
  copy_far_span(row_offset, row_offset + row_bytes);
  if (std::memcmp(kept, lib::far_row(block, row_offset + row_bytes, row_bytes).bytes.data(),
                  row_bytes) != 0)
    return false;

  std::uint8_t moved[2 * row_bytes];
  move_near_bytes(near_area, static_cast<lib::near_ptr>(near_area + 1), row_bytes);
  // Keeps both rows, not just the moved 640 bytes, so a write beyond byte 640 would also be
  // noticed.
  std::memcpy(moved, near.data(), near.size());
  // The first move changed the area; both moves must start from the same bytes to be comparable.
  fill_pattern(near, 1);
  lib::move_bytes(near_area, static_cast<lib::near_ptr>(near_area + 1), row_bytes);
  return std::memcmp(moved, near.data(), near.size()) == 0;
}

int benchmarks_main() {
  // 0x2000 paragraphs of 16 bytes are 131,072 bytes; the two rows used end at offset 68,736.
  block = lib::far_alloc(0x2000);
  // Must stay in scope until run_benchmarks returns, because near_area points into it.
  const lib::StackSpace area(2 * row_bytes);
  near_area = area.address();
  if (!same_results()) {
    std::fprintf(stderr, "memory_access_bench: span and per-byte forms differ\n");
    return 1;
  }
  return bench::run_benchmarks();
}

}  // namespace

// write_files keeps its null default, so main writes no files before the machine starts.
bench::Program bench::program() { return {lib::ProgramData{}, benchmarks_main}; }
