// The demo's PNG previews, made by each previewer the summary knows, decoded by a
// different third-party tool and compared pixel by pixel with the Targa file beside
// them: the preview's top row must be the picture's top row. Every Targa file the demo
// writes has a bottom-left origin (descriptor 0), so its top row is its last stored row,
// and a previewer that keeps the stored order (ImageMagick without -auto-orient) puts
// the sunset's sea at the top. A previewer that is not installed, or has no other tool
// to decode its PNG files, skips its case with a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/interop/tools.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

#ifndef DEMO_SCRIPTS
#error "DEMO_SCRIPTS (the demo/ folder of the sources) is set by CMakeLists.txt"
#endif

namespace {

using interop::Ppm;

struct Previewer {
  std::string name;  // DEMO_PREVIEWER's value
  bool installed;
  std::string decoder;  // "netpbm" or "imagemagick": never the previewer itself
};

std::vector<Previewer> previewers() {
  const bool netpbm = interop::installed("tgatoppm") && interop::installed("pnmtopng");
  return {{"imagemagick", !interop::imagemagick().empty(), "netpbm"},
          {"graphicsmagick", !interop::graphicsmagick().empty(), "netpbm"},
          {"netpbm", netpbm, "imagemagick"}};
}

bool decoder_installed(const std::string& decoder) {
  return decoder == "netpbm" ? interop::installed("pngtopnm") : !interop::imagemagick().empty();
}

// The PNG file as an 8-bit PPM by the decoder; empty when it fails.
Ppm decode(const std::string& decoder, const std::string& png, const std::string& ppm) {
  const std::string command =
      decoder == "netpbm" ? "pngtopnm '" + png + "' > '" + ppm + "'"
                          : interop::imagemagick() + " '" + png + "' -depth 8 'ppm:" + ppm + "'";
  if (!netpbm::run(command + " 2>/dev/null")) return {};
  return netpbm::read_ppm(ppm);
}

// Row y of the picture counted from the top, as 5-bit components, from a Targa file
// whose rows are stored bottom row first.
std::vector<unsigned> targa_row(const interop::TargaPixels& t, unsigned y) {
  std::vector<unsigned> row;
  const unsigned stored = t.height - 1 - y;
  for (unsigned x = 0; x < t.width; ++x) {
    const unsigned c = t.colours[std::size_t{stored} * t.width + x];
    row.insert(row.end(), {c >> 10, (c >> 5) & 31, c & 31});
  }
  return row;
}

std::string stem_of(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::vector<unsigned> preview_row(const Ppm& p, unsigned y) {
  std::vector<unsigned> row;
  for (std::size_t i = std::size_t{y} * p.width * 3; i < std::size_t{y + 1} * p.width * 3; ++i)
    row.push_back(interop::five_from_decoded(p.rgb[i]));
  return row;
}

class DemoPreview : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DemoPreview, EveryPreviewShowsItsTargaTheRightWayUp) {
  const Previewer previewer = previewers()[GetParam()];
  for (const char* program : {"kelvat", "zorvel", "make_sources", "make_zorvel_samples"})
    if (program_runs::program_path(program).empty())
      GTEST_SKIP() << "no " << program << " beside the tests";
  if (!previewer.installed) GTEST_SKIP() << "third-party tool missing: " << previewer.name;
  if (!decoder_installed(previewer.decoder))
    GTEST_SKIP() << "third-party tool missing: " << previewer.decoder << " to decode the previews";

  sweep::CaseDir dir;
  const std::string build =
      std::filesystem::path(program_runs::program_path("kelvat")).parent_path().string();
  const std::string demo = dir.file("demo");
  ASSERT_TRUE(netpbm::run("DEMO_PREVIEWER=" + previewer.name + " bash '" DEMO_SCRIPTS "/run.sh' '" +
                          build + "' '" + demo + "' > '" + dir.file("out.txt") + "' 2>&1"))
      << program_runs::read_file(dir.file("out.txt"));
  const std::string out = program_runs::read_file(dir.file("out.txt"));
  EXPECT_NE(out.find(" PNG previews (by " + previewer.name + ")"), std::string::npos) << out;

  // The guard that makes the comparison mean something: the sunset's top row (sky) and
  // bottom row (sea) differ, so a preview turned over cannot match.
  const auto sunset = interop::targa_pixels(program_runs::read_file(demo + "/L/sunset.tga"), true);
  ASSERT_EQ(sunset.height, 200u);
  ASSERT_NE(targa_row(sunset, 0), targa_row(sunset, sunset.height - 1));

  std::size_t compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(demo)) {
    if (entry.path().extension() != ".tga") continue;
    const std::string tga = entry.path().string();
    SCOPED_TRACE(tga);
    const std::string bytes = program_runs::read_file(tga);
    ASSERT_GE(bytes.size(), 18u);
    ASSERT_EQ(static_cast<unsigned char>(bytes[17]), 0u) << "not a bottom-left Targa file";
    const auto targa = interop::targa_pixels(bytes, true);
    ASSERT_GT(targa.height, 0u);
    const std::string png = tga.substr(0, tga.size() - 4) + ".png";
    ASSERT_TRUE(std::filesystem::exists(png)) << "no preview";
    const Ppm preview = decode(previewer.decoder, png, dir.file("decoded.ppm"));
    ASSERT_EQ(preview.width, targa.width) << "the decode failed or the size differs";
    ASSERT_EQ(preview.height, targa.height);
    EXPECT_EQ(preview_row(preview, 0), targa_row(targa, 0)) << "the top row";
    for (unsigned y = 1; y < targa.height; ++y) {
      if (preview_row(preview, y) != targa_row(targa, y)) {
        ADD_FAILURE() << "row " << y << " from the top differs";
        break;
      }
    }
    ++compared;
  }
  // Sources, kelvat's pictures back through zorvel, and every input format's picture.
  EXPECT_GE(compared, 9u * 2 + 7);
}

INSTANTIATE_TEST_SUITE_P(Previewers, DemoPreview, ::testing::Range<std::size_t>(0, 3),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return previewers()[param_info.param].name;
                         });

// The demo's table, read back: one row per file, "file role format size palette colours
// preview" (the format may hold blanks; the four columns after it do not).
struct Row {
  std::string role, format, size, palette, colours, preview;
};
std::map<std::string, Row> table_rows(const std::string& out) {
  std::map<std::string, Row> rows;
  std::istringstream lines(out);
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("file ") && line.find(" role ") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.empty()) break;
    std::vector<std::string> words;
    std::istringstream w(line);
    for (std::string word; w >> word;) words.push_back(word);
    if (words.size() < 7) {
      ADD_FAILURE() << "a table row of fewer than seven columns: " << line;
      continue;
    }
    Row r;
    const std::size_t n = words.size();
    r.role = words[1];
    for (std::size_t i = 2; i + 4 < n; ++i) r.format += (r.format.empty() ? "" : " ") + words[i];
    r.size = words[n - 4], r.palette = words[n - 3], r.colours = words[n - 2],
    r.preview = words[n - 1];
    EXPECT_TRUE(rows.emplace(words[0], r).second) << "listed twice: " << words[0];
  }
  return rows;
}

// The table lists every file the demo made, once, each as a source or a result (a
// result beside the source of its name), marks the Targa files that have a preview,
// and the closing lines point at previews of results; with DEMO_PREVIEWER=none there
// are no previews and no pointers.
TEST(DemoTable, ListsEveryFileItMadeAsSourceOrResult) {
  for (const char* program : {"kelvat", "zorvel", "make_sources", "make_zorvel_samples"})
    if (program_runs::program_path(program).empty())
      GTEST_SKIP() << "no " << program << " beside the tests";
  std::string previewer;
  for (const Previewer& p : previewers())
    if (p.installed && previewer.empty()) previewer = p.name;
  if (previewer.empty()) GTEST_SKIP() << "third-party tool missing: a previewer";
  const std::string build =
      std::filesystem::path(program_runs::program_path("kelvat")).parent_path().string();
  for (const std::string& kind : {previewer, std::string("none")}) {
    SCOPED_TRACE(kind);
    sweep::CaseDir dir;
    const std::string demo = dir.file("demo");
    ASSERT_TRUE(netpbm::run("DEMO_PREVIEWER=" + kind + " bash '" DEMO_SCRIPTS "/run.sh' '" + build +
                            "' '" + demo + "' > '" + dir.file("out.txt") + "' 2>&1"));
    const std::string out = program_runs::read_file(dir.file("out.txt"));
    const std::map<std::string, Row> rows = table_rows(out);
    std::size_t files = 0, previews = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(demo)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(entry.path(), demo).string();
      if (entry.path().extension() == ".png") {
        ++previews;
        const std::string tga = name.substr(0, name.size() - 4) + ".tga";
        EXPECT_TRUE(rows.contains(tga) && rows.at(tga).preview == "yes") << name;
        continue;
      }
      ++files;
      EXPECT_TRUE(rows.contains(name)) << "made but not listed: " << name;
    }
    EXPECT_EQ(rows.size(), files) << "listed but not made";
    EXPECT_EQ(previews == 0, kind == "none");
    for (const auto& [name, row] : rows) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(row.role == "source" || row.role == "result") << row.role;
      if (row.role == "result") {
        // Its source has its name, another extension, and is listed as a source.
        const std::string stem = name.substr(0, name.rfind('.'));
        bool found = false;
        for (const auto& [other, o] : rows)
          found |= other != name && other.starts_with(stem + ".") && o.role == "source";
        EXPECT_TRUE(found) << "a result without its source";
      }
      const bool targa = name.ends_with(".tga");
      EXPECT_EQ(
          row.preview == "yes",
          targa && kind != "none" && std::filesystem::exists(demo + "/" + stem_of(name) + ".png"));
    }
    for (const auto& [name, role] :
         std::vector<std::pair<std::string, std::string>>{{"L/sunset.tga", "source"},
                                                          {"L/sunset.pic", "result"},
                                                          {"back/L/sunset.pic", "source"},
                                                          {"back/L/sunset.tga", "result"},
                                                          {"formats/clouds.gif", "source"},
                                                          {"formats/clouds.tga", "result"}}) {
      ASSERT_TRUE(rows.contains(name)) << name;
      EXPECT_EQ(rows.at(name).role, role) << name;
    }
    // One meaning per column: the palette entries of a mode's pictures, the colours a
    // Targa file's pixels use (counted here from the file).
    EXPECT_EQ(rows.at("L/sunset.pic").palette, "256");
    EXPECT_EQ(rows.at("M/sunset.pic").palette, "16");
    EXPECT_EQ(rows.at("L/sunset.pic").colours, "-");
    const auto sunset = interop::targa_pixels(program_runs::read_file(demo + "/L/sunset.tga"));
    EXPECT_EQ(rows.at("L/sunset.tga").colours,
              std::to_string(
                  std::set<std::uint16_t>(sunset.colours.begin(), sunset.colours.end()).size()));
    EXPECT_EQ(rows.at("L/sunset.tga").palette, "-");
    // The pointers: previews of results only.
    std::size_t pointers = 0;
    std::istringstream lines(out.substr(out.find("Results to open") == std::string::npos
                                            ? out.size()
                                            : out.find("Results to open")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  ")) {
      std::istringstream w(line);
      std::string png;
      w >> png;
      const std::string tga = png.substr(0, png.size() - 4) + ".tga";
      EXPECT_TRUE(rows.contains(tga) && rows.at(tga).role == "result") << line;
      EXPECT_TRUE(std::filesystem::exists(demo + "/" + png)) << line;
      ++pointers;
    }
    EXPECT_EQ(pointers == 0, kind == "none") << out;
  }
}

}  // namespace
