// KELVAT's pictures read back by ZORVEL: a Targa source of few colours goes through
// kelvat to a .pic and through zorvel back to a .tga, which must hold the source's
// pixels wherever the palette holds their colours exactly. The two programs are built
// from different units, so they run one after the other on two PCs in one directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "tests/support/test_pc.h"
#include "tests/zorvel/zorvel_fixture.h"
#include "zorvel/zorvel_driver.h"

namespace {

using zorvel_test::targa_file;

std::uint16_t rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>(r * 1024 + g * 32 + b);
}

// A picture of the given colours in stripes and blocks, bottom row first.
std::vector<std::uint16_t> drawn(unsigned w, unsigned h,
                                 const std::vector<std::uint16_t>& colours) {
  std::vector<std::uint16_t> pixels;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      pixels.push_back(colours[(x / 3 + y / 2 * 5 + x * y) % colours.size()]);
  return pixels;
}

std::string round_trip(const std::string& source, const std::vector<std::string>& kelvat_words) {
  test_pc::TestPc kelvat;
  kelvat.dir.write("src.tga", source);
  kelvat.data = kelvat::program_data();
  std::vector<std::string> words = kelvat_words;
  words.push_back("src.tga");
  EXPECT_EQ(kelvat.run_main(kelvat::kelvat_main, words), 0) << kelvat.console;
  kelvat.dir.write("src.tga", "");  // zorvel must write it anew

  test_pc::TestPc zorvel;
  zorvel.profile.working_directory = kelvat.dir.path();
  zorvel.data = zorvel::program_data();
  EXPECT_EQ(zorvel.run_main(zorvel::zorvel_main, {"src"}), 0) << zorvel.console;
  return kelvat.dir.read("src.tga");
}

TEST(ZorvelRoundTrip, KelvatPicturesReadBackToTheirSourcePixels) {
  std::vector<std::uint16_t> many;  // 200 colours, every component used
  for (unsigned i = 0; i < 200; ++i) many.push_back(rgb(i % 32, (i * 7) % 32, (i / 7) % 32));
  std::vector<std::uint16_t> sixteen;
  for (unsigned i = 0; i < 16; ++i) sixteen.push_back(rgb(31 - 2 * i, i, (5 * i) % 32));
  // EGA colours: components of 0, 10, 21 and 31, which the EGA palette holds exactly.
  std::vector<std::uint16_t> ega;
  for (unsigned k : {0u, 1u, 2u, 4u, 7u, 20u, 56u, 63u, 9u, 18u, 36u, 45u})
    ega.push_back(zorvel_test::ega_colour(k));

  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const std::vector<std::uint16_t>& colours;
  };
  const std::vector<Case> cases{
      {"mode L, 200 colours", {"/c:0"}, many},
      {"mode M, 16 colours", {"/v:m", "/c:0", "/b:0"}, sixteen},
      {"mode G, EGA colours", {"/v:g", "/b:0"}, ega},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = targa_file(61, 37, drawn(61, 37, c.colours));
    const std::string back = round_trip(source, c.switches);
    ASSERT_EQ(back.size(), source.size());
    EXPECT_TRUE(back == source);
  }
}

}  // namespace
