// The PCX line decoder's faster forms against its portable form, line by line. The SSSE3
// form works out where the run headers lie 16 bytes at a time, so the streams here
// are built to put every kind of token at every position of a block: long stretches
// of bytes of 0xC0 and above (headers and values alternate in them), runs of one
// (0xC1, whose value stands for itself) next to runs of other counts, runs that
// reach past the line's end, lines that end anywhere in a block, windows that end
// early or are full. Every form must give the same result, take the same bytes and
// leave the same line; neither may write past the line (guard bytes after it) or
// read past the window (it is a buffer of exactly that size, checked by the
// sanitizer build).
#include "readers/pcx_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using readers::PcxLine;
using Form = platform::Form<readers::PcxLineForm>;

// The forms of decode_pcx_line that this host can run, the portable one last.
std::vector<Form> forms_here() {
  std::vector<Form> here;
  for (const Form& form : readers::pcx_line_decoding.forms())
    if (platform::host_cpu_features().offers(form.needs)) here.push_back(form);
  return here;
}

Bytes token_stream(std::mt19937& rng, std::size_t bytes) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  auto high = [&] { return static_cast<std::uint8_t>(0xC0 + pick(64)); };
  Bytes out;
  const std::uint32_t style = pick(4);
  while (out.size() < bytes) {
    switch (pick(6)) {
      case 0:  // literals
        for (std::uint32_t k = 1 + pick(style == 0 ? 40 : 6); k > 0; --k)
          out.push_back(static_cast<std::uint8_t>(pick(0xC0)));
        break;
      case 1:  // runs of one of high values: a stretch of bytes of 0xC0 and above
        for (std::uint32_t k = 1 + pick(12); k > 0; --k) {
          out.push_back(0xC1);
          out.push_back(high());
        }
        break;
      case 2:  // a short run, count 0 included
        out.push_back(static_cast<std::uint8_t>(0xC0 + pick(17)));
        out.push_back(pick(2) ? high() : static_cast<std::uint8_t>(rng()));
        break;
      case 3:  // a long run
        out.push_back(static_cast<std::uint8_t>(0xC0 + 17 + pick(47)));
        out.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 4:  // a run of one of a low value
        out.push_back(0xC1);
        out.push_back(static_cast<std::uint8_t>(pick(0xC0)));
        break;
      default:  // runs of none, which make lines longer than the window can hold
        if (style == 2) {
          out.push_back(0xC0);
          out.push_back(static_cast<std::uint8_t>(rng()));
        }
        // any byte: the stream need not be well formed
        if (style == 3 || pick(4) == 0) out.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
  }
  out.resize(bytes);
  return out;
}

struct Decoded {
  PcxLine result;
  std::uint32_t consumed = 0xFFFFFFFF;
  Bytes line;
};

constexpr std::size_t guard = 80;
constexpr std::uint8_t guard_byte = 0x5A;

Decoded decode(const Bytes& window, bool full, std::uint32_t length, const Form& form) {
  Decoded d;
  Bytes line(length + guard, guard_byte);
  d.result = form.run(window.data(), static_cast<std::uint32_t>(window.size()), full, line.data(),
                      length, d.consumed);
  for (std::size_t i = length; i < line.size(); ++i)
    if (line[i] != guard_byte)
      ADD_FAILURE() << "byte " << i << " written past a line of " << length;
  if (d.result == PcxLine::decoded) d.line.assign(line.begin(), line.begin() + length);
  return d;
}

TEST(PcxLines, EveryFormMatchesThePortableOne) {
  const std::vector<Form> forms = forms_here();
  if (forms.size() == 1) GTEST_SKIP() << "this host runs the portable form only";
  const Form& portable = readers::pcx_line_decoding.portable();
  for (const Form& form : forms) {
    if (form.run == portable.run) continue;
    std::mt19937 rng(1987);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    int short_windows = 0, too_small = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t length = 1 + pick(pick(4) == 0 ? 1200 : 400);
      const std::uint32_t window_size = 2 * length;
      const bool full = pick(3) != 0;
      const std::uint32_t available = full ? window_size : pick(window_size);
      // The window as the reader holds it: a line may start anywhere in a block.
      const Bytes window = token_stream(rng, available);
      const Decoded plain = decode(window, full, length, portable);
      const Decoded fast = decode(window, full, length, form);
      ASSERT_EQ(plain.result, fast.result) << form.name << ", case " << i;
      ASSERT_EQ(plain.consumed, fast.consumed) << form.name << ", case " << i;
      ASSERT_EQ(plain.line, fast.line) << form.name << ", case " << i << ", line of " << length;
      short_windows += !full;
      too_small += plain.result == PcxLine::window_too_small;
    }
    EXPECT_GT(short_windows, 1000);
    EXPECT_GT(too_small, 10);
  }
}

// Worked cases at block boundaries: a stretch of high bytes whose parity decides what
// the next block's byte 0 is, a run whose value is the next block's byte 0, a line
// that ends inside a block.
TEST(PcxLines, TokensAcrossBlockBoundaries) {
  struct Case {
    const char* what;
    Bytes window;
    std::uint32_t length;
    Bytes line;
    std::uint32_t consumed;
  };
  auto repeat = [](Bytes b, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // 15 literals, then a run of one whose value is byte 16, then literals.
  const Bytes a = join({Bytes(15, 7), {0xC1, 0xE0}, Bytes(40, 9)});
  // 15 literals, then a run of 5 whose value is byte 16.
  const Bytes b = join({Bytes(15, 7), {0xC5, 0xFF}, Bytes(40, 9)});
  // Eight runs of one of high values fill a block exactly: byte 16 is a header again.
  const Bytes c = join({repeat({0xC1, 0xF0}, 8), {0xC3, 0x11}, Bytes(40, 9)});
  // A literal, then seven and a half runs of one: byte 15 is a header.
  const Bytes d = join({{3}, repeat({0xC1, 0xF1}, 7), {0xC1, 0xF2}, Bytes(40, 9)});
  const std::vector<Case> cases = {
      {"run of one across the boundary", a, 56, join({Bytes(15, 7), {0xE0}, Bytes(40, 9)}), 57},
      {"longer run across the boundary", b, 60, join({Bytes(15, 7), Bytes(5, 0xFF), Bytes(40, 9)}),
       57},
      {"a block of runs of one", c, 51, join({Bytes(8, 0xF0), Bytes(3, 0x11), Bytes(40, 9)}), 58},
      {"header in the last byte", d, 49, join({{3}, Bytes(7, 0xF1), {0xF2}, Bytes(40, 9)}), 57},
      {"line ends inside a block", a, 20, join({Bytes(15, 7), {0xE0}, Bytes(4, 9)}), 21},
      {"run cut by the line's end", b, 18, join({Bytes(15, 7), Bytes(3, 0xFF)}), 17},
  };
  for (const Case& k : cases) {
    for (const Form& form : forms_here()) {
      Bytes window = k.window;
      window.resize(std::max<std::size_t>(window.size(), 2 * k.length), 0);
      const Decoded got = decode(window, true, k.length, form);
      EXPECT_EQ(got.result, PcxLine::decoded) << k.what << ", " << form.name;
      EXPECT_EQ(got.line, k.line) << k.what << ", " << form.name;
      EXPECT_EQ(got.consumed, k.consumed) << k.what << ", " << form.name;
    }
  }
}

}  // namespace
