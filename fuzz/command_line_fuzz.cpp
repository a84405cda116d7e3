// The command line: the input is the command tail (as much as DOS passes), cut into
// words by split_command_line and expanded by expand_arguments in a directory of a
// few files, with a subdirectory, names that need a series and a name that is not an
// 8.3 name. Every expanded word must be a string inside the data segment, and the
// memory checks hold after the expansion and after the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_pc.h"
#include "lib/start/strings.h"
#include "lib/start/wildcards.h"

namespace {

void make_files() {
  static const bool made = [] {
    for (const char* dir : {"sub", "sub/deeper"}) fuzz_pc::make_directory(dir);
    for (const char* name : {"a.pic", "b.pic", "B2.PIC", "frame1.pic", "frame2.pic", "f09.pic",
                             "x1.tga", "xy.tga", "readme", "sub/x1.tga", "sub/deeper/a.pic",
                             "a long name.pic", "verylongname.withalongextension"})
      fuzz_pc::write_file(name, {});
    return true;
  }();
  (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  make_files();
  const std::string tail(reinterpret_cast<const char*>(data),
                         std::min(size, platform::max_command_tail));
  fuzz_pc::run_checked(lib::ProgramData{}, {tail}, [](std::uint16_t count, lib::near_ptr vector) {
    lib::expand_arguments(count, vector);
    if (count == 0 || count > lib::max_arguments)
      fuzz_pc::fail("after the expansion", "count " + std::to_string(count));
    for (std::uint16_t i = 0; i < count; ++i) {
      const lib::near_ptr word = lib::argument(vector, i);
      if (word == 0) fuzz_pc::fail("after the expansion", "word " + std::to_string(i) + " is null");
      // The word's NUL must come before the end of the data segment.
      std::uint32_t at = word;
      while (at <= 0xFFFF && lib::near_byte(static_cast<lib::near_ptr>(at)) != 0) ++at;
      if (at > 0xFFFF)
        fuzz_pc::fail("after the expansion", "word " + std::to_string(i) + " runs off the segment");
    }
    fuzz_pc::check_now("after the expansion");
    return 0;
  });
  return 0;
}
