// DOS handles read ahead of the program; what the program reads, the counts and
// the positions must be what an unbuffered handle would give, whatever else is done
// to the same file through other handles in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/files/dos_services.h"
#include "tests/support/test_pc.h"

namespace {

using lib::Regs;
using platform::segment_t;

struct Result {
  bool carry;
  std::uint16_t ax, dx;
};

Result call(Regs r) {
  lib::int21(r);
  return {r.carry, r.ax, r.dx};
}

std::uint16_t open_file(const std::string& name, std::uint8_t mode) {
  test_pc::NearString text(name);
  Regs r = lib::dos_regs(platform::DosFunction::open);
  r.set_al(mode);
  r.dx = text;
  const Result got = call(r);
  EXPECT_FALSE(got.carry) << "opening " << name;
  return got.ax;
}

// A new output, as a program creates it.
std::uint16_t create_file(const std::string& name) {
  test_pc::NearString text(name);
  Regs r = lib::dos_regs(platform::DosFunction::create);
  r.dx = text;
  const Result got = call(r);
  EXPECT_FALSE(got.carry) << "creating " << name;
  return got.ax;
}

void close_file(std::uint16_t h) {
  Regs r = lib::dos_regs(platform::DosFunction::close);
  r.bx = h;
  EXPECT_FALSE(call(r).carry);
}

Result transfer(platform::DosFunction function, std::uint16_t h, segment_t buffer,
                std::uint16_t count) {
  Regs r = lib::dos_regs(function);
  r.bx = h;
  r.cx = count;
  r.ds = buffer;
  r.dx = 0;
  return call(r);
}

Result seek(std::uint16_t h, std::uint8_t whence, std::int32_t offset) {
  Regs r = lib::dos_regs(platform::DosFunction::seek);
  r.set_al(whence);
  r.bx = h;
  r.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  return call(r);
}

// A 64 KB block of far memory for the transfers.
segment_t far_buffer() {
  Regs r = lib::dos_regs(platform::DosFunction::allocate);
  r.bx = 0x1000;
  const Result got = call(r);
  EXPECT_FALSE(got.carry);
  return got.ax;
}

std::string far_bytes(segment_t seg, std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<char>(lib::pc().mem.read8(seg, static_cast<std::uint16_t>(i)));
  return out;
}

void put_far_bytes(segment_t seg, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    lib::pc().mem.write8(seg, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(bytes[i]));
}

std::string pattern(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// The file as an unbuffered DOS would leave it, and each handle's position.
struct Model {
  std::string file;
  std::vector<std::int64_t> pos;

  std::string read(std::size_t h, std::size_t count) {
    const std::int64_t at = pos[h];
    if (at >= static_cast<std::int64_t>(file.size())) return {};
    const std::string got = file.substr(static_cast<std::size_t>(at), count);
    pos[h] += static_cast<std::int64_t>(got.size());
    return got;
  }
  void write(std::size_t h, const std::string& bytes) {
    const auto at = static_cast<std::size_t>(pos[h]);
    if (bytes.empty()) {
      file.resize(at);  // a write of nothing sets the end of the file
      return;
    }
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
    file.replace(at, bytes.size(), bytes);
    pos[h] += static_cast<std::int64_t>(bytes.size());
  }
  // False when the position would fall before the start of the file.
  bool seek(std::size_t h, std::uint8_t whence, std::int32_t offset) {
    const std::int64_t base = whence == 0   ? 0
                              : whence == 1 ? pos[h]
                                            : static_cast<std::int64_t>(file.size());
    if (base + offset < 0) return false;
    pos[h] = base + offset;
    return true;
  }
};

// Random reads, seeks, writes and cuts of one file through four handles: two
// read-only, one read/write and one write-only. Every count, position, error and byte
// read is held to the model, and the file's final bytes too.
TEST(DosReadAhead, EveryCallGivesWhatAnUnbufferedHandleGives) {
  test_pc::TestPc pc;
  Model model;
  model.file = pattern(200'000, 1);
  pc.dir.write("f.bin", model.file);
  pc.run([&] {
    const segment_t buffer = far_buffer();
    std::vector<std::uint16_t> handles = {open_file("f.bin", 0), open_file("F.BIN", 0),
                                          open_file("f.bin", 2), 0};
    handles[3] = open_file("f.bin", 1);
    model.pos.assign(handles.size(), 0);
    std::mt19937 gen(7);
    const std::uint16_t read_sizes[] = {0, 1, 3, 17, 640, 4096, 32767, 65535, 65535};
    const std::int32_t seek_steps[] = {0, 1, -1, -3, 640, -640, 65536, -65536, -70000, 300000};
    for (int step = 0; step < 4000; ++step) {
      const std::size_t h = gen() % handles.size();
      const unsigned what = gen() % 20;
      SCOPED_TRACE(testing::Message() << "step " << step << ", handle " << h << ", op " << what);
      if (what < 11) {
        const std::uint16_t count =
            what < 6 ? read_sizes[gen() % 9] : static_cast<std::uint16_t>(gen() % 66000);
        if (h == 3) continue;  // opened for writing only
        const std::string want = model.read(h, count);
        const Result got = transfer(platform::DosFunction::read, handles[h], buffer, count);
        ASSERT_FALSE(got.carry);
        ASSERT_EQ(got.ax, want.size());
        ASSERT_EQ(far_bytes(buffer, want.size()), want);
      } else if (what < 16) {
        const auto whence = static_cast<std::uint8_t>(gen() % 3);
        std::int32_t offset = seek_steps[gen() % 10];
        if (whence == 0 && offset < 0 && gen() % 2) offset = -offset;
        const bool ok = model.seek(h, whence, offset);
        const Result got = seek(handles[h], whence, offset);
        ASSERT_EQ(got.carry, !ok);
        if (ok) {
          ASSERT_EQ(got.ax | (std::uint32_t{got.dx} << 16), model.pos[h]);
        } else {
          ASSERT_EQ(got.ax, platform::dos_error::seek_error);
        }
      } else if (what < 19) {
        if (h < 2) continue;  // read-only handles
        const std::string bytes = pattern(gen() % 3 == 0 ? 0 : gen() % 5000, step);
        put_far_bytes(buffer, bytes);
        model.write(h, bytes);
        const Result got = transfer(platform::DosFunction::write, handles[h], buffer,
                                    static_cast<std::uint16_t>(bytes.size()));
        ASSERT_FALSE(got.carry);
        ASSERT_EQ(got.ax, bytes.size());
      } else {  // cut to nothing under every handle's feet: a write of nothing at 0
        close_file(handles[3]);
        handles[3] = open_file("F.bin", 1);
        model.pos[3] = 0;
        model.write(3, "");
        ASSERT_EQ(transfer(platform::DosFunction::write, handles[3], buffer, 0).ax, 0);
      }
    }
    for (std::uint16_t h : handles) close_file(h);
  });
  EXPECT_EQ(pc.dir.read("f.bin"), model.file);
}

// A created output is handed to the host in large blocks, not as it is written; its
// handle must still answer every write, seek and read as an unbuffered one would, and
// the file hold at its close what was written. Writes of 65,520 bytes, as the programs
// write their pictures, and odd sizes carry it past several blocks.
TEST(DosReadAhead, AnOutputsHandleGivesWhatAnUnbufferedHandleGives) {
  test_pc::TestPc pc;
  Model model;
  model.pos.assign(1, 0);
  pc.run([&] {
    const segment_t buffer = far_buffer();
    const std::uint16_t h = create_file("out.bin");
    std::mt19937 gen(11);
    const std::uint16_t write_sizes[] = {65520, 65520, 65520, 65535, 1, 18, 4096};
    const std::int32_t seek_steps[] = {0, -1, -640, -70000, 65536, -1'100'000};
    // Writes alone first, as a picture is written, then writes among seeks and reads.
    for (int step = 0; step < 400; ++step) {
      if (step == 60) {  // the picture as written: read back whole
        ASSERT_FALSE(seek(h, 0, 0).carry);
        model.pos[0] = 0;
        for (std::size_t at = 0; at < model.file.size(); at += 65535) {
          const std::string want = model.read(0, 65535);
          ASSERT_EQ(transfer(platform::DosFunction::read, h, buffer, 65535).ax, want.size());
          ASSERT_TRUE(far_bytes(buffer, want.size()) == want) << "at " << at;
        }
      }
      const unsigned what = step < 60 ? gen() % 7 : gen() % 10;
      SCOPED_TRACE(testing::Message() << "step " << step << ", op " << what);
      if (what < 7) {
        // A write of nothing (which sets the file's end) only among the seeks.
        const std::uint16_t count = what < 5    ? write_sizes[gen() % 7]
                                    : step < 60 ? static_cast<std::uint16_t>(1 + gen() % 65535)
                                    : what == 6 ? 0
                                                : static_cast<std::uint16_t>(gen() % 66000);
        const std::string bytes = pattern(count, step);
        put_far_bytes(buffer, bytes);
        model.write(0, bytes);
        const Result got = transfer(platform::DosFunction::write, h, buffer, count);
        ASSERT_FALSE(got.carry);
        ASSERT_EQ(got.ax, count);
      } else if (what < 9) {
        const auto whence = static_cast<std::uint8_t>(gen() % 3);
        const std::int32_t offset = seek_steps[gen() % 6];
        const bool ok = model.seek(0, whence, offset);
        const Result got = seek(h, whence, offset);
        ASSERT_EQ(got.carry, !ok);
        if (ok) {
          ASSERT_EQ(got.ax | (std::uint32_t{got.dx} << 16), model.pos[0]);
        }
      } else {
        const auto count = static_cast<std::uint16_t>(gen() % 5000);
        const std::string want = model.read(0, count);
        const Result got = transfer(platform::DosFunction::read, h, buffer, count);
        ASSERT_FALSE(got.carry);
        ASSERT_EQ(got.ax, want.size());
        ASSERT_EQ(far_bytes(buffer, want.size()), want);
      }
    }
    ASSERT_GT(model.file.size(), 2u << 20);
    close_file(h);
  });
  const std::string held = pc.dir.read("out.bin");
  ASSERT_EQ(held.size(), model.file.size());
  const auto differ = std::mismatch(held.begin(), held.end(), model.file.begin());
  EXPECT_TRUE(differ.first == held.end()) << "first difference at " << differ.first - held.begin();
}

// Where the host stops taking an output's bytes partway through a block (a file size
// limit here, a full disk elsewhere), the DOS write that handed the block over comes
// back short by what the host did not take of its own bytes; what it held from the
// writes before counts for none of them.
TEST(DosReadAhead, AnOutputsShortWriteCountsWhatTheHostTookOfIt) {
  struct Case {
    std::uint64_t limit;       // bytes the host lets the file hold
    std::uint16_t last_count;  // the fifth write's count
    bool closed;               // whether the close, which hands over the rest, succeeds
  };
  // Four writes of 65,520 bytes are held (262,080); the fifth makes a block of 262,144.
  const Case cases[] = {{262'100, 20, true}, {200'000, 0, true}, {262'144, 65'520, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    test_pc::TestPc pc;
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    pc.run([&] {
      const segment_t buffer = far_buffer();
      const std::uint16_t h = create_file("out.bin");
      const rlimit limited{c.limit, before.rlim_max};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(transfer(platform::DosFunction::write, h, buffer, 65520).ax, 65520);
      EXPECT_EQ(transfer(platform::DosFunction::write, h, buffer, 65520).ax, c.last_count);
      Regs close = lib::dos_regs(platform::DosFunction::close);
      close.bx = h;
      EXPECT_EQ(call(close).carry, !c.closed);
    });
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &old, nullptr);
  }
}

// The cases the random walk is there for, spelled out: the end of the file seen by a
// reader moves when another handle cuts or extends the file.
// The end of the file met by a read ahead is held as its bytes are: what the file held
// when they were read. Bytes another process adds afterwards are read once the handle
// goes back to the host (a seek that leaves what was read ahead, say).
TEST(DosReadAhead, TheEndMetByAReadAheadIsHeldAsItsBytesAre) {
  test_pc::TestPc pc;
  pc.dir.write("f.bin", "0123456789");
  pc.run([&] {
    const segment_t buffer = far_buffer();
    const std::uint16_t reader = open_file("f.bin", 0);
    ASSERT_EQ(transfer(platform::DosFunction::read, reader, buffer, 4).ax,
              4);                           // the whole file is read ahead
    pc.dir.write("f.bin", "0123456789ab");  // grown by someone else
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax, 6);
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax,
              0);                          // the end, as it was
    EXPECT_EQ(seek(reader, 2, 0).ax, 12);  // from the host's end
    EXPECT_EQ(seek(reader, 0, 8).ax, 8);
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax, 4);
    EXPECT_EQ(far_bytes(buffer, 4), "89ab");
    close_file(reader);
  });
}

TEST(DosReadAhead, ReaderSeesTheFileAsAnotherHandleLeftIt) {
  test_pc::TestPc pc;
  pc.dir.write("f.bin", pattern(100, 2));
  pc.run([&] {
    const segment_t buffer = far_buffer();
    const std::uint16_t reader = open_file("f.bin", 0);
    ASSERT_EQ(transfer(platform::DosFunction::read, reader, buffer, 10).ax,
              10);  // the whole file is read ahead
    const std::uint16_t writer = open_file("f.bin", 1);
    ASSERT_EQ(transfer(platform::DosFunction::write, writer, buffer, 0).ax,
              0);  // and cut to nothing
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 10).ax, 0);
    put_far_bytes(buffer, "0123456789abcdefghij");
    ASSERT_EQ(transfer(platform::DosFunction::write, writer, buffer, 20).ax, 20);
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax, 10);
    EXPECT_EQ(far_bytes(buffer, 10), "abcdefghij");
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax,
              0);  // at the end: nothing, no error
    put_far_bytes(buffer, "XY");
    ASSERT_EQ(transfer(platform::DosFunction::write, writer, buffer, 2).ax,
              2);  // grown by another handle
    EXPECT_EQ(transfer(platform::DosFunction::read, reader, buffer, 64).ax, 2);
    EXPECT_EQ(far_bytes(buffer, 2), "XY");
    const Result at = seek(reader, 1, 0);
    EXPECT_EQ(at.ax, 22);
    EXPECT_EQ(at.dx, 0);
    close_file(reader);
    close_file(writer);
  });
}

// Seeks that land just inside and just outside what was read ahead: its first byte,
// its end, one past its end, and back before it. The first read after the seek to
// 1000 reads ahead from there, so 65,536 bytes later that stretch is used up.
TEST(DosReadAhead, SeeksAtTheEdgesOfWhatWasReadAhead) {
  struct Step {
    char op;  // 'r' read, 's' seek
    std::uint8_t whence;
    std::int32_t amount;
  };
  const Step steps[] = {
      {'s', 0, 1000}, {'r', 0, 65535},   {'r', 0, 1},  {'s', 1, 1},  {'r', 0, 10},
      {'s', 1, -12},  {'r', 0, 3},       {'s', 1, -3}, {'r', 0, 1},  {'s', 0, 1000},
      {'r', 0, 2},    {'s', 1, -3},      {'r', 0, 4},  {'s', 1, -5}, {'r', 0, 65535},
      {'s', 2, -1},   {'r', 0, 5},       {'s', 1, 0},  {'r', 0, 1},  {'s', 1, -2},
      {'r', 0, 2},    {'s', 1, -300001}, {'r', 0, 1},  {'s', 2, 10}, {'r', 0, 1},
  };
  test_pc::TestPc pc;
  Model model;
  model.file = pattern(300'000, 3);
  model.pos = {0};
  pc.dir.write("f.bin", model.file);
  pc.run([&] {
    const segment_t buffer = far_buffer();
    const std::uint16_t h = open_file("f.bin", 0);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const Step& s = steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      if (s.op == 'r') {
        const std::string want = model.read(0, static_cast<std::size_t>(s.amount));
        const Result got =
            transfer(platform::DosFunction::read, h, buffer, static_cast<std::uint16_t>(s.amount));
        EXPECT_EQ(got.ax, want.size());
        EXPECT_EQ(far_bytes(buffer, want.size()), want);
      } else {
        const bool ok = model.seek(0, s.whence, s.amount);
        const Result got = seek(h, s.whence, s.amount);
        EXPECT_EQ(got.carry, !ok);
        if (ok) {
          EXPECT_EQ(got.ax | (std::uint32_t{got.dx} << 16), model.pos[0]);
        }
      }
    }
    close_file(h);
  });
}

}  // namespace
