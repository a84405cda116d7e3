// ZORVEL run whole, in-process: console bytes, whole .tga files of every input format,
// the switch, output names, and the run's failures with what they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host_notes.h"
#include "samples/sample_block.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_vendal.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"
#include "tests/zorvel/zorvel_fixture.h"
#include "tests/zorvel/zorvel_samples.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

struct RunResult {
  int exit_code;
  std::string console;
};

// Loads the program's data before the run and checks the DOS memory chain after it, so every test
// that runs through here also covers memory damage, on failing runs as well.
RunResult run_zorvel(test_pc::TestPc& pc, const std::vector<std::string>& words) {
  pc.data = zorvel::program_data();
  const int code = pc.run_main(zorvel::zorvel_main, words);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  return {code, pc.console};
}

const std::string banner = "ZORVEL 1.0\r\n";
// The time is expected to be exactly zero, so in-process tests can compare the console whole,
// without cutting the time out.
const std::string time_line = "\r\n\t00:00:00.000 execution time.\r\n";
const std::string usage =
    "\r\n"
    "ZORVEL - Vendal Picture to AT&T TGA Picture Converter\r\n"
    "         Version 1.0\r\n"
    "\r\n"
    "To use this utility, execute the following command:\r\n"
    "\r\n"
    "ZORVEL source\r\n"
    "\r\n"
    "source -   the name of the VENDAL picture. Be sure to include\r\n"
    "           the filename extension if it is not .PIC. The TARGA\r\n"
    "           extension .TGA will be added to the output picture.\r\n";

// Cuts at the first dot, so it suits only names with a single dot. For "scan.001.gif" it would
// give "scan.tga", which is not what the program writes.
std::string tga_name(const std::string& source) {
  return source.substr(0, source.find('.')) + ".tga";
}

// The banner appears once, each source adds one line in the order given, and the time line closes
// the run.
TEST(ZorvelRun, EveryFormatInOneRun) {
  test_pc::TestPc pc;
  std::vector<std::string> words;
  std::string console = banner;
  for (const Sample& s : one_of_each()) {
    pc.dir.write(s.name, s.bytes);
    words.push_back(s.name);
    console += "Converting: " + s.name + "\r\n";
  }
  const RunResult r = run_zorvel(pc, words);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, console + time_line);
  for (const Sample& s : one_of_each()) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(pc.dir.read(tga_name(s.name)) == s.expected);
  }
}

TEST(ZorvelRun, UsageAndSwitches) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string console;
  };
  // Switches act from left to right: "/s" before "/x" hides the usage text, while "/x" before "/s"
  // still prints it, and both exit with 1. A lone "/s" is not a usage error, although no source is
  // named.
  const std::vector<Case> cases{
      {{}, 1, usage},
      {{"/x"}, 1, usage},
      {{"-q", "a"}, 1, usage},
      {{"/s", "/x"}, 1, ""},  // silenced before the unknown switch
      {{"/x", "/s"}, 1, usage},
      {{"/s"}, 0, ""},
      {{"/S"}, 0, ""},
      {{"-s"}, 0, ""},
      {{"/silent"}, 0, ""},
      {{"/s", "/s"}, 0, ""},
      {{"nothing*.gif"}, 1, usage},  // a wildcard that matches no file
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    // A fresh PC for each case keeps one run's silence or console from reaching the next.
    test_pc::TestPc pc;
    const RunResult r = run_zorvel(pc, c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.console, c.console);
  }
}

TEST(ZorvelRun, SilentRunsPrintNothing) {
  // Only the second character of a switch counts, so "/sx" is silent too.
  const Sample s = gif_sample(3);
  test_pc::TestPc pc;
  pc.dir.write(s.name, s.bytes);
  const RunResult r = run_zorvel(pc, {"/sx", s.name});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(pc.dir.read("pic3.tga"), s.expected);
}

TEST(ZorvelRun, NamesWithoutExtensionAndDirectoriesWithDots) {
  test_pc::TestPc pc;
  const Sample v = vendal_sample(false);
  pc.dir.write("pic1.pic", v.bytes);
  std::filesystem::create_directories(pc.dir.file("sub.dir/x.y"));
  pc.dir.write("sub.dir/x.y/b.gif", gif_sample(2).bytes);
  pc.dir.write("sub.dir/c.pic", v.bytes);
  pc.dir.write("d.e.pic", v.bytes);
  // A dot in a directory name does not count as an extension, so "sub.dir/c" still gets ".pic".
  // The last word reaches pic1.pic by another route, so that file is converted twice to the same
  // output.
  const RunResult r =
      run_zorvel(pc, {"PIC1", "sub.dir\\x.y\\b.gif", "sub.dir/c", "d.e.pic", "sub.dir\\..\\pic1"});
  EXPECT_EQ(r.exit_code, 0);
  // Names are echoed in lower case, with the extension added and with whichever slashes were
  // typed.
  EXPECT_EQ(r.console, banner +
                           "Converting: pic1.pic\r\n"
                           "Converting: sub.dir\\x.y\\b.gif\r\n"
                           "Converting: sub.dir/c.pic\r\n"
                           "Converting: d.e.pic\r\n"
                           "Converting: sub.dir\\..\\pic1.pic\r\n" +
                           time_line);
  EXPECT_EQ(pc.dir.read("pic1.tga"), v.expected);
  EXPECT_EQ(pc.dir.read("sub.dir/x.y/b.tga"), gif_sample(2).expected);
  EXPECT_EQ(pc.dir.read("sub.dir/c.tga"), v.expected);
  EXPECT_EQ(pc.dir.read("d.e.tga"), v.expected);
  EXPECT_FALSE(pc.dir.exists("d.tga"));
  // Nothing lands beside a directory whose name has a '.'.
  EXPECT_FALSE(pc.dir.exists("sub.tga"));
  EXPECT_FALSE(pc.dir.exists("sub.dir/x.tga"));
}

TEST(ZorvelRun, AWildcardConvertsEveryMatch) {
  test_pc::TestPc pc;
  const Sample a = gif_sample(4), b = gif_sample(5);
  pc.dir.write(a.name, a.bytes);
  pc.dir.write(b.name, b.bytes);
  // A convertible picture that the pattern does not match: it shows that the wildcard picks by
  // name and not by what could be converted.
  pc.dir.write("other.pcx", pcx_sample(2).bytes);
  const RunResult r = run_zorvel(pc, {"/s", "*.gif"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(pc.dir.read("pic4.tga"), a.expected);
  EXPECT_EQ(pc.dir.read("pic5.tga"), b.expected);
  EXPECT_FALSE(pc.dir.exists("other.tga"));
}

TEST(ZorvelRun, ASourceThatCannotBeOpenedEndsTheRun) {
  test_pc::TestPc pc;
  const Sample a = gif_sample(6), c = gif_sample(7);
  pc.dir.write(a.name, a.bytes);
  pc.dir.write(c.name, c.bytes);
  // The missing source stands between two good ones. The first keeps its output, and the third is
  // never reached.
  RunResult r = run_zorvel(pc, {a.name, "missing", c.name});
  EXPECT_EQ(r.exit_code, 1);
  // No "Converting:" line appears for the missing name, because the open fails before it is
  // printed. The message has no line end, and no time line follows.
  EXPECT_EQ(r.console, banner + "Converting: pic6.gif\r\nCannot open input file");
  EXPECT_EQ(pc.dir.read("pic6.tga"), a.expected);
  EXPECT_FALSE(pc.dir.exists("pic7.tga"));
  EXPECT_FALSE(pc.dir.exists("missing.tga"));
  test_pc::TestPc quiet;
  r = run_zorvel(quiet, {"/s", "missing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console, "");
}

std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// A 4-colour GIF of one image with hand-made image data after the minimum code size 2
// (its sub-blocks and the zero-length one).
std::string gif_of_codes(std::uint16_t width, std::uint16_t height, sample_gif::Bytes raw) {
  sample_gif::Gif g;
  g.global_map = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
  sample_gif::Image i;
  i.width = width;
  i.height = height;
  i.lzw.min_code_size = 2;
  i.raw_data = std::move(raw);
  g.images = {i};
  return as_string(sample_gif::encode(g));
}

// Codes clear, 1, 7, end at 3 bits: code 7 is above the next code (6).
const sample_gif::Bytes code_above_next = {0x02, 0xCC, 0x0B, 0x00};
// Codes clear, 1, 6, end: code 6 is the next code (1, then 1 1).
const sample_gif::Bytes code_equal_to_next = {0x02, 0x8C, 0x0B, 0x00};

std::string pcx_of_size(std::uint16_t width, std::uint16_t height) {
  sample_pcx::Pcx p;
  p.width = width;  // xmax = xmin + width - 1
  p.height = height;
  p.xmin = 10;
  p.ymin = 3;
  p.bits = 8;
  p.bytes_per_line = 4;
  p.lines = sample_pcx::Bytes(std::size_t{height} * 4, 7);
  return as_string(sample_pcx::encode(p));
}

std::string block_of_size(std::uint16_t width, std::uint16_t height, bool packed) {
  samples::BlockSample b;
  b.width = width;
  b.height = height;
  b.plane_info = 0x08;
  return as_string(packed ? samples::block_packed_file(b, samples::Bytes{0xC7})
                          : samples::block_plain_file(b, samples::Bytes{}));
}

TEST(ZorvelRun, ASourceThatFailsToLoadEndsTheRunWithoutAnOutput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::string gif = gif_sample(8).bytes;
  const std::vector<Case> cases{
      {"empty.pic", "", ": not a picture this program reads, or damaged."},
      {"text.pic", "just some words, not a picture",
       ": not a picture this program reads, or damaged."},
      {"cut.gif", gif.substr(0, 20), ": not a picture this program reads, or damaged."},
      // A picture that loads but whose pixels no colour rule covers, or that has no
      // pixels, is refused the same way, before its output exists.
      {"two.pic", vendal_of(6, 2, 0x18),
       ": its pixels are 8 bits in 2 planes, a colour layout this program does not convert."},
      {"none.pic", vendal_of(6, 2, 0x30),
       ": its pixels are 0 bits in 4 planes, a colour layout this program does not convert."},
      {"deep.pic", vendal_of(3, 2, 0x0C),
       ": its pixels are 12 bits in 1 plane, a colour layout this program does not convert."},
      {"five.pic", vendal_of(3, 2, 0x48),
       ": its pixels are 8 bits in 5 planes, a colour layout this program does not convert."},
      {"empty.pic", vendal_of(0, 4, 0x08), ": the picture has no pixels (a width or height of 0)."},
      {"flat.pic", vendal_of(5, 0, 0x01), ": the picture has no pixels (a width or height of 0)."},
      // No pixels, whatever the format, before anything after the header is read.
      {"packed.pic",
       [] {
         samples::VendalSample v;  // 16 x 0, one packed block
         v.width = 16;
         samples::Bytes f = samples::vendal_head(v, 1);
         samples::append(f, samples::pack_block(samples::Bytes(4, 1), 0xA5));
         return as_string(f);
       }(),
       ": the picture has no pixels (a width or height of 0)."},
      {"wide0.gif", gif_of_codes(0, 1, code_equal_to_next),
       ": the picture has no pixels (a width or height of 0)."},
      {"high0.gif", gif_of_codes(3, 0, code_equal_to_next),
       ": the picture has no pixels (a width or height of 0)."},
      {"wide0.pcx", pcx_of_size(0, 2), ": the picture has no pixels (a width or height of 0)."},
      {"high0.pcx", pcx_of_size(4, 0), ": the picture has no pixels (a width or height of 0)."},
      {"wide0.blk", block_of_size(0, 3, false),
       ": the picture has no pixels (a width or height of 0)."},
      {"high0.blk", block_of_size(3, 0, true),
       ": the picture has no pixels (a width or height of 0)."},
      // A damaged GIF stays refused as one (its place in the image goes to standard error).
      {"bad.gif", gif_of_codes(3, 1, code_above_next),
       ": not a picture this program reads, or damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    const Sample a = gif_sample(9), z = gif_sample(10);
    pc.dir.write(a.name, a.bytes);
    pc.dir.write(z.name, z.bytes);
    pc.dir.write(c.name, c.bytes);
    const RunResult r = run_zorvel(pc, {a.name, c.name, z.name});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, banner + "Converting: pic9.gif\r\nConverting: " + c.name +
                             "\r\nCannot load picture file " + c.name + c.reason + "\r\n");
    EXPECT_EQ(pc.dir.read(a.name.substr(0, 4) + ".tga"), a.expected);
    EXPECT_FALSE(pc.dir.exists(tga_name(c.name)));
    EXPECT_FALSE(pc.dir.exists("pic10.tga"));
    EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  }
  // Silenced like every other refusal; the exit code still tells.
  test_pc::TestPc quiet;
  quiet.dir.write("two.pic", vendal_of(6, 2, 0x18));
  const RunResult r = run_zorvel(quiet, {"/s", "two.pic"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console, "");
  EXPECT_FALSE(quiet.dir.exists("two.tga"));
}

// A GIF code equal to the next code is the previous string and its own first byte; one
// above it names no string, and the file is refused (see the table above).
TEST(ZorvelRun, AGifCodeEqualToTheNextCodeConverts) {
  test_pc::TestPc pc;
  pc.dir.write("kwk.gif", gif_of_codes(3, 1, code_equal_to_next));
  const RunResult r = run_zorvel(pc, {"kwk.gif"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, banner + "Converting: kwk.gif\r\n" + time_line);
  // Pixel 1 of the 4-colour map, red: FF 00 00.
  EXPECT_EQ(pc.dir.read("kwk.tga"), targa_file(3, 1, {0x7C00, 0x7C00, 0x7C00}));
}

// A Vendal palette of N bytes takes a near block of N + 1, which the near heap cannot
// give for N = 65,534, nor for 65,535, whose block of 65,536 bytes would wrap to 0 in 16
// bits: both end the run with the allocator's message, the true size and the same
// figure free, and no output.
TEST(ZorvelRun, AVendalPaletteTooLongForTheNearHeapEndsTheRun) {
  for (const std::uint32_t length : {65534u, 65535u}) {
    SCOPED_TRACE(length);
    samples::VendalSample v;
    v.width = 16;
    v.height = 2;
    v.plane_info = 0x08;
    samples::Bytes f = samples::vendal_head(v, 0);
    f[13] = 4;  // palette type 4, then its length; no palette bytes follow
    f[15] = static_cast<std::uint8_t>(length);
    f[16] = static_cast<std::uint8_t>(length >> 8);
    test_pc::TestPc pc;
    pc.dir.write("x.pic", as_string(f));
    const RunResult r = run_zorvel(pc, {"x.pic"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, banner + "Converting: x.pic\r\nInternal Memory allocation overflow, " +
                             std::to_string(length + 1) +
                             " bytes requested,  58502 bytes free\r\n\r\n");
    EXPECT_FALSE(pc.dir.exists("x.tga"));
  }
}

TEST(ZorvelRun, NamesTooLongForTheirBuffersAreRefused) {
  const Sample v = vendal_sample(false);
  // 59 characters take ".pic" in the 64-byte buffer; 60 do not. With its own extension
  // a name may have 63.
  const std::string fits(59, 'a'), too_long(60, 'b');
  // Swapping ".pic" for ".tga" keeps the length, so a source name that fits also has an output
  // name that fits.
  const std::string fits_dotted = std::string(59, 'c') + ".pic",
                    too_long_dotted = std::string(60, 'd') + ".pic";
  {
    test_pc::TestPc pc;
    pc.dir.write(fits + ".pic", v.bytes);
    pc.dir.write(fits_dotted, v.bytes);
    const RunResult r = run_zorvel(pc, {"/s", fits, fits_dotted});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(pc.dir.read(fits + ".tga"), v.expected);
    EXPECT_EQ(pc.dir.read(std::string(59, 'c') + ".tga"), v.expected);
  }
  for (const std::string& name : {too_long, too_long_dotted}) {
    test_pc::TestPc pc;
    // The source really exists under its full name, so the refusal can come only from the length
    // and not from a missing file.
    pc.dir.write(name.find('.') == std::string::npos ? name + ".pic" : name, v.bytes);
    const RunResult r = run_zorvel(pc, {name});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, banner + name + " is too long a file name.\r\n");
    // Exactly one directory entry, the source itself, may remain: no output under a shortened name
    // either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pc.dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(ZorvelRun, AnOutputThatCannotBeCreatedEndsTheRun) {
  test_pc::TestPc pc;
  const Sample a = gif_sample(11), b = gif_sample(12), c = gif_sample(13);
  for (const Sample* s : {&a, &b, &c}) pc.dir.write(s->name, s->bytes);
  // A directory already holding the output's name makes creating the file fail without any need
  // for changed permissions.
  std::filesystem::create_directory(pc.dir.file("pic12.tga"));  // in the output's way
  // The capture has to exist before the run in order to collect the host's notes.
  platform::HostNoteCapture notes;
  const RunResult r = run_zorvel(pc, {a.name, b.name, c.name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console, banner +
                           "Converting: pic11.gif\r\nConverting: pic12.gif\r\n"
                           "Cannot create output file pic12.tga\r\n");
  EXPECT_EQ(pc.dir.read("pic11.tga"), a.expected);
  EXPECT_FALSE(pc.dir.exists("pic13.tga"));
  EXPECT_NE(notes.text().find("pic12.tga"), std::string::npos);  // the host's reason
}

TEST(ZorvelRun, AShortWriteRemovesThePartialFile) {
  const Sample a = gif_sample(14), b = gif_sample(15);
  test_pc::TestPc pc;
  pc.dir.write(a.name, a.bytes);
  pc.dir.write(b.name, b.bytes);
  // The space covers the first output in full and leaves 500 bytes, too few for the second. The
  // failure therefore comes in the middle of a file, after it has been created.
  pc.profile.disk_space = static_cast<std::int64_t>(a.expected.size() + 500);
  const RunResult r = run_zorvel(pc, {a.name, b.name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console, banner +
                           "Converting: pic14.gif\r\nConverting: pic15.gif\r\n"
                           "Cannot write output file pic15.tga (the partial file is removed).\r\n");
  EXPECT_EQ(pc.dir.read("pic14.tga"), a.expected);
  EXPECT_FALSE(pc.dir.exists("pic15.tga"));
}

TEST(ZorvelRun, ASourceWithItsOwnOutputNameIsKept) {
  const Sample a = gif_sample(16), b = gif_sample(17);
  for (const std::string name : {"x.tga", "X.TGA"}) {
    SCOPED_TRACE(name);
    test_pc::TestPc pc;
    pc.dir.write(a.name, a.bytes);
    pc.dir.write(b.name, b.bytes);
    pc.dir.write(name, a.bytes);
    const RunResult r = run_zorvel(pc, {a.name, name, b.name});
    EXPECT_EQ(r.exit_code, 1);
    std::string typed = name;
    for (char& c : typed) c = static_cast<char>(std::tolower(c));
    // Refused before the first conversion: nothing of the run is written.
    EXPECT_EQ(r.console, banner + typed +
                             " would be replaced by its own output picture: rename it first.\r\n");
    EXPECT_EQ(pc.dir.read(name), a.bytes);
    EXPECT_FALSE(pc.dir.exists("pic16.tga"));
    EXPECT_FALSE(pc.dir.exists("pic17.tga"));
  }
}

TEST(ZorvelRun, APictureTooLargeToExpandIsRefused) {
  // A 16-colour block picture 33,000 pixels wide: the drawing target cannot read it.
  std::string file;
  // Appends a 16-bit word, low byte first.
  auto put16 = [&](unsigned v) {
    file += static_cast<char>(v & 0xFF);
    file += static_cast<char>(v >> 8);
  };
  // The first word is the length of the whole file: 12 header bytes and 6 bytes of data.
  put16(12 + 6), put16(33000), put16(1), put16(0), put16(0);
  file += static_cast<char>(0xFF);                     // form B
  file += static_cast<char>(0x31);                     // 1 bit, four planes
  // The length is given explicitly because the data contains zero bytes, which would end a plain
  // literal early. The run length is 0x80E8, or 33,000, low byte first.
  file += std::string("\xC7\xC7\x00\xE8\x80\x00", 6);  // marker, a run of 33,000 zeros
  test_pc::TestPc pc;
  pc.dir.write("wide.blk", file);
  const RunResult r = run_zorvel(pc, {"wide.blk"});
  EXPECT_EQ(r.exit_code, 1);
  // This refusal comes after the output was created, so the message speaks of a partial file, and
  // the check below confirms that it is gone.
  EXPECT_EQ(r.console, banner +
                           "Converting: wide.blk\r\nCannot write output file wide.tga: the "
                           "picture is too large to convert (the partial file is removed).\r\n");
  EXPECT_FALSE(pc.dir.exists("wide.tga"));
}

}  // namespace

namespace {

using namespace zorvel_test;

// The bytes are stored line by line, and within a line plane by plane, each bytes_per_line long.
// The tests that index into lines depend on this order.
sample_pcx::Pcx pcx_of(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                       std::uint8_t planes) {
  sample_pcx::Pcx p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.planes = planes;
  p.bytes_per_line = sample_pcx::default_bytes_per_line(width, bits);
  p.colour_map = sample_pcx::sample_map();
  p.lines.resize(std::size_t{height} * planes * p.bytes_per_line);
  for (std::size_t i = 0; i < p.lines.size(); ++i)
    p.lines[i] = static_cast<std::uint8_t>(i * 29 + i / 7);
  return p;
}

// A 24-bit PCX converts whole, the file's top line last; one too large for the PC's
// memory ends the run with the allocator's message and leaves no output.
TEST(ZorvelRun, TwentyFourBitPcx) {
  test_pc::TestPc pc;
  const sample_pcx::Pcx p = pcx_of(5, 2, 8, 3);
  pc.dir.write("true.pcx", as_string(sample_pcx::encode(p)));
  RunResult r = run_zorvel(pc, {"true.pcx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console, banner + "Converting: true.pcx\r\n" + time_line);
  // Reduces 8 bits to 6, then to 5 with rounding up: 200 gives 50 and then 25, while 255 gives 63
  // and then 32, held at 31.
  auto five = [](unsigned c) { return std::min((((c >> 2) + 1) >> 1), 31u); };
  std::vector<std::uint16_t> pixels;
  const std::size_t bpl = p.bytes_per_line;
  for (const std::size_t line : {std::size_t{1}, std::size_t{0}})
    for (std::size_t x = 0; x < 5; ++x) {
      const std::size_t at = line * 3 * bpl + x;
      pixels.push_back(static_cast<std::uint16_t>(
          five(p.lines[at]) << 10 | five(p.lines[at + bpl]) << 5 | five(p.lines[at + 2 * bpl])));
    }
  EXPECT_EQ(pc.dir.read("true.tga"), targa_file(5, 2, pixels));

  test_pc::TestPc big;
  // The pixels alone take 640 * 300 * 3 = 576,000 bytes.
  big.dir.write("big.pcx", as_string(sample_pcx::encode(pcx_of(640, 300, 8, 3))));
  r = run_zorvel(big, {"big.pcx"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("External Memory allocation overflow"), std::string::npos) << r.console;
  EXPECT_FALSE(big.dir.exists("big.tga"));
}

}  // namespace

namespace {

// The global map has two entries, black and then white, so pixel values 0 and 1 are the usable
// colours.
std::string gif_of(std::vector<sample_gif::Image> images) {
  sample_gif::Gif g;
  g.global_map.assign(6, 0);
  g.global_map[3] = g.global_map[4] = g.global_map[5] = 0xFF;
  g.images = std::move(images);
  const sample_gif::Bytes b = sample_gif::encode(g);
  return std::string(b.begin(), b.end());
}

// With a minimum code size of 2, codes start at 3 bits, 4 being the clear code and 5 the end code.
// A caller passes raw to set the image's data bytes by hand, sub-block lengths included.
sample_gif::Image image_2x2(sample_gif::Bytes raw = {}) {
  sample_gif::Image i;
  i.width = i.height = 2;
  i.pixels = {1, 0, 0, 1};
  i.lzw.min_code_size = 2;
  i.raw_data = std::move(raw);
  return i;
}

}  // namespace

// Several dots in a name: only the last extension is replaced, so numbered files of a
// scan keep their outputs apart.
TEST(ZorvelRun, OnlyTheLastExtensionIsReplaced) {
  const Sample a = gif_sample(21), b = gif_sample(22);
  test_pc::TestPc pc;
  pc.dir.write("scan.001.gif", a.bytes);
  pc.dir.write("scan.002.gif", b.bytes);
  // Both sources share the part before their first dot. Cutting there would send both to scan.tga,
  // and the second would replace the first.
  const RunResult r = run_zorvel(pc, {"/s", "scan.001.gif", "scan.002.gif"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(pc.dir.read("scan.001.tga"), a.expected);
  EXPECT_EQ(pc.dir.read("scan.002.tga"), b.expected);
  EXPECT_FALSE(pc.dir.exists("scan.tga"));
}

// A word that starts with '/' and holds another '/' is an absolute host path, not the
// switch its second letter would make it; "--" ends the switches and names nothing.
TEST(ZorvelRun, AbsolutePathsAndTheEndOfTheSwitches) {
  const Sample s = gif_sample(23);
  struct Case {
    std::string name;
    std::vector<std::string> words;  // "@" stands for the absolute path of the source
    std::string console;
    bool converted;
  };
  // The console field is either a key, "converting" or "open", that the loop turns into full text,
  // or the exact text itself. It cannot always be written here because the absolute path is known
  // only once the PC's directory exists.
  const std::vector<Case> cases{
      {"absolute path", {"@"}, "converting", true},
      {"silent, then an absolute path", {"/s", "@"}, "", true},
      {"-- before an absolute path", {"--", "@"}, "converting", true},
      {"-- after a switch", {"/s", "--", "@"}, "", true},
      {"-- alone", {"--"}, banner + time_line, false},
      {"a switch after --", {"--", "/s"}, "open", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    pc.dir.write(s.name, s.bytes);
    const std::string path = pc.dir.file(s.name);
    std::vector<std::string> words;
    // Each "@" becomes the real path, which differs for every PC.
    for (const std::string& w : c.words) words.push_back(w == "@" ? path : w);
    const RunResult r = run_zorvel(pc, words);
    EXPECT_EQ(pc.dir.exists("pic23.tga"), c.converted);
    if (c.converted) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(pc.dir.read("pic23.tga"), s.expected);
    }
    if (c.console == "converting") {
      std::string typed = path;  // the command line reaches the program in lower case
      for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(r.console, banner + "Converting: " + typed + "\r\n" + time_line);
    } else if (c.console == "open") {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.console, banner + "Cannot open input file");
    } else {
      EXPECT_EQ(r.console, c.console);
    }
  }
}

// What the PC printed nothing about goes to standard error: one line each, naming the
// file (the built program puts its name in front); /s silences it, but never the
// reason for a failure.
TEST(ZorvelRun, NotesOnStandardError) {
  // A PCX of four lines of two literal bytes (8 x 4, one bit), cut inside line 1.
  std::string pcx(128, '\0');
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1, pcx[8] = 7, pcx[10] = 3, pcx[65] = 1,
  pcx[66] = 2;
  const std::string cut_pcx = pcx + std::string("\x55\x00\x33", 3);
  const std::string whole_pcx = cut_pcx + std::string("\x44\x11\x22\x77\x66", 5);
  // The same lines as 4 x 4 pixels of two bits: four colours, whose header either holds
  // colours (a paint program's) or is all zero.
  std::string four_zero = whole_pcx;
  four_zero[3] = 2, four_zero[8] = 3;
  std::string four_coloured = four_zero;
  four_coloured[16 + 3] = static_cast<char>(0xAA);
  const std::string one_image = gif_of({image_2x2()});
  const std::string two_images = gif_of({image_2x2(), image_2x2()});
  // The image's codes end after three of its four pixels: clear, 1, 0, 0, end, 3 bits
  // each, in one sub-block of two bytes.
  const std::string cut_short = gif_of({image_2x2({0x02, 0x0C, 0x50, 0x00})});
  // The same codes, then 10 KB of sub-blocks that the decoder, having met the end code,
  // never reads, then a second image.
  sample_gif::Bytes long_tail = {0x02, 0x0C, 0x50};
  for (int k = 0; k < 40; ++k) {
    long_tail.push_back(0xFF);
    long_tail.insert(long_tail.end(), 255, 0x00);
  }
  long_tail.push_back(0x00);
  const std::string long_then_two = gif_of({image_2x2(long_tail), image_2x2()});
  // Two bytes that start no block between the first image and the second (the header
  // and the colour map take the first 19 bytes): the reader would pass over them to an
  // image, so the note must see the second image too.
  const std::string stray_then_two =
      one_image.substr(0, one_image.size() - 1) + std::string("\x00\x07", 2) + one_image.substr(19);
  // What each file name of the cases holds; any other name holds one_image.
  const std::map<std::string, std::string> files{
      {"cut.pcx", cut_pcx},
      {"whole.pcx", whole_pcx},
      {"four.pcx", four_coloured},
      {"zero.pcx", four_zero},
      {"short.gif", cut_short},
      {"tail.gif", long_then_two},
      {"two.gif", two_images},
      {"stray.gif", stray_then_two},
      {"bad.gif", gif_of_codes(3, 1, code_above_next)},
      {"kwk.gif", gif_of_codes(3, 1, code_equal_to_next)},
      {"strayend.gif", one_image.substr(0, one_image.size() - 1) + std::string("\x00\x07\x3B", 3)},
  };
  struct Case {
    std::string name;
    std::vector<std::string> files;  // written before the run
    std::vector<std::string> words;
    std::string notes;
    std::string silent_notes;  // the same run with /s in front
  };
  const std::vector<Case> cases{
      {"a missing file",
       {},
       {"nothere.gif"},
       "cannot open 'nothere.gif': No such file or directory\n",
       "cannot open 'nothere.gif': No such file or directory\n"},
      {"a missing folder",
       {},
       {"nodir/x"},
       "cannot open 'nodir/x.pic': No such file or directory\n",
       "cannot open 'nodir/x.pic': No such file or directory\n"},
      {"a GIF of two images",
       {"two.gif"},
       {"two.gif"},
       "'two.gif' holds more than one image: only the first is converted\n",
       ""},
      {"image data that end early",
       {"short.gif"},
       {"short.gif"},
       "'short.gif': the picture data end early: 1 of 2 rows is not complete; what is "
       "missing shows colour 0\n",
       ""},
      {"a PCX cut inside its second line",
       {"cut.pcx"},
       {"cut.pcx"},
       "'cut.pcx': the picture data end early: 3 of 4 rows are not complete; what is missing "
       "shows colour 0\n",
       ""},
      {"a whole PCX", {"whole.pcx"}, {"whole.pcx"}, "", ""},
      {"a 4-colour PCX whose header holds colours",
       {"four.pcx"},
       {"four.pcx"},
       "'four.pcx': a 4-colour PCX is shown in the CGA's colours (palette 2 on black); the "
       "colours its header holds are not used\n",
       ""},
      {"a 4-colour PCX whose header holds none", {"zero.pcx"}, {"zero.pcx"}, "", ""},
      // Each note speaks of its own file: what a GIF of two images left does not
      // follow the next file.
      {"a GIF of two images, then a PCX",
       {"two.gif", "whole.pcx"},
       {"two.gif", "whole.pcx"},
       "'two.gif' holds more than one image: only the first is converted\n",
       ""},
      {"a second image after stray bytes",
       {"stray.gif"},
       {"stray.gif"},
       "'stray.gif' holds more than one image: only the first is converted\n",
       ""},
      {"stray bytes and the trailer but no second image",
       {"strayend.gif"},
       {"strayend.gif"},
       "",
       ""},
      // The reason for a refusal, in the line that names the failure, so even with /s.
      {"a GIF code above the next code",
       {"bad.gif"},
       {"bad.gif"},
       "cannot load 'bad.gif': the image data are damaged at row 1, column 2 from the top left: "
       "code 7 is above the next code, 6\n",
       "cannot load 'bad.gif': the image data are damaged at row 1, column 2 from the top left: "
       "code 7 is above the next code, 6\n"},
      {"a GIF code equal to the next code", {"kwk.gif"}, {"kwk.gif"}, "", ""},
      {"a second image after data the decoder did not need",
       {"tail.gif"},
       {"tail.gif"},
       "'tail.gif': the picture data end early: 1 of 2 rows is not complete; what is missing "
       "shows colour 0\n'tail.gif' holds more than one image: only the first is converted\n",
       ""},
      {"a wildcard over one numbered series of long names",
       {"frame_0009.gif", "frame_0010.gif", "frame_0011.gif", "other.gif"},
       {"frame_*.gif"},
       "'frame_*.gif' left out 3 files whose names DOS cannot show (not an 8.3 name, or with "
       "blanks); they are one numbered series: `frame_0009.gif+3` converts them in one run "
       "(with the run's switches before the series)\n",
       ""},
      // A series would stop at the gap, or count one width where names have two.
      {"numbered long names with a gap",
       {"frame_0001.gif", "frame_0002.gif", "frame_0004.gif"},
       {"frame_*.gif"},
       "'frame_*.gif' left out 3 files whose names DOS cannot show (not an 8.3 name, or with "
       "blanks); name such a file itself, as in 'frame_0001.gif', or rename it\n",
       ""},
      {"numbered long names of two widths",
       {"longframe9.gif", "longframe10.gif"},
       {"long*.gif"},
       "'long*.gif' left out 2 files whose names DOS cannot show (not an 8.3 name, or with "
       "blanks); name such a file itself, as in 'longframe10.gif', or rename it\n",
       ""},
      {"a wildcard over names DOS cannot show",
       {"a.gif", "scan.001.gif", "my picture.gif", "longername.gif", "b.pcx.txt"},
       {"*.gif"},
       "'*.gif' left out 3 files whose names DOS cannot show (not an 8.3 name, or with "
       "blanks); name such a file itself, as in 'longername.gif', or rename it\n",
       ""},
  };
  for (const Case& c : cases) {
    for (const bool silent : {false, true}) {
      SCOPED_TRACE(c.name + (silent ? ", silent" : ""));
      test_pc::TestPc pc;
      for (const std::string& f : c.files)
        pc.dir.write(f, files.contains(f) ? files.at(f) : one_image);
      std::vector<std::string> words = c.words;
      if (silent) words.insert(words.begin(), "/s");
      platform::HostNoteCapture notes;
      run_zorvel(pc, words);
      const std::string seen = notes.text();
      EXPECT_EQ(seen, silent ? c.silent_notes : c.notes);
    }
  }
}
