// The demo's PNG previews, made by each previewer the summary knows, decoded by a
// different third-party tool and compared pixel by pixel with the Targa file beside
// them: the preview's top row must be the picture's top row. Every Targa file the demo
// writes has a bottom-left origin (descriptor 0), so its top row is its last stored row,
// and a previewer that keeps the stored order (ImageMagick without -auto-orient) puts
// the sunset's sea at the top. A previewer that is not installed, or has no other tool
// to decode its PNG files, skips its case with a message.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
