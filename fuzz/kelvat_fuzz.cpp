// KELVAT whole, in-process, on one source: the first input byte chooses the switches,
// the rest is the Targa file. Pass 1 counts its colours, the palette and the convert
// table are built, pass 2 writes a.pic. The run is made twice, on memory filled with
// two different patterns: the exit code, the console and the .pic must come out the
// same, so no output byte comes from memory that nothing filled. A run that fails
// must leave no a.pic behind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_pc.h"
#include "kelvat/kelvat_driver.h"

namespace {

// Two bits each: /b:, /n:, /c:, /v: (or none), in the order KELVAT reads them.
std::vector<std::string> switches(std::uint8_t choice) {
  static const char* const begin[] = {nullptr, "/b:0", "/b:250", "/b:-5"};
  static const char* const count[] = {nullptr, "/n:1", "/n:300", "/n:16"};
  static const char* const combine[] = {nullptr, "/c:0", "/c:3", "/c:-1"};
  static const char* const video[] = {nullptr, "/v:m", "/v:g", "/v:l"};
  std::vector<std::string> words;
  for (const char* w : {begin[(choice >> 6) & 3], count[(choice >> 4) & 3],
                        combine[(choice >> 2) & 3], video[choice & 3]})
    if (w != nullptr) words.push_back(w);
  words.push_back("a.tga");
  return words;
}

struct Outcome {
  int exit_code;
  std::string console;
  std::optional<std::string> picture;
};

Outcome run(const std::vector<std::string>& words, std::uint8_t fill) {
  Outcome o;
  fuzz_pc::RunOptions options;
  options.fill = fill;
  options.console = &o.console;
  o.exit_code = fuzz_pc::run_checked(kelvat::program_data(), words, kelvat::kelvat_main, options);
  o.picture = fuzz_pc::read_file("a.pic");
  fuzz_pc::clear_work_dir({"a.tga"});
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_pc::clear_work_dir();
  fuzz_pc::write_file("a.tga", {data + 1, size - 1});
  const std::vector<std::string> words = switches(data[0]);
  const Outcome first = run(words, fuzz_pc::memory_fill);
  const Outcome second = run(words, static_cast<std::uint8_t>(~fuzz_pc::memory_fill));
  if (first.exit_code != second.exit_code || first.console != second.console)
    fuzz_pc::fail("comparing two fills", "the run depends on what memory held before");
  if (first.picture != second.picture)
    fuzz_pc::fail("comparing two fills", "a.pic depends on what memory held before");
  if (first.exit_code != 0 && first.picture)
    fuzz_pc::fail("after a failed run", "a.pic left behind");
  return 0;
}
