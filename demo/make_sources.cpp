// Draws the demo's 16-bit Targa sources: a sunset over the sea, a still life of flat
// shapes, and a cloudy plasma full of colours. Usage: make_sources <directory>.
// make_sources --batch <count> <directory> draws count different pictures instead,
// batch00.tga, batch01.tga, ..., for the whole-run benchmark (bench/kelvat_batch.sh).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "samples/sample_targa.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

struct Rgb {
  double r, g, b;  // 0 to 1
};

std::uint16_t pack(Rgb c) {
  auto five = [](double v) {
    const long q = std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 31.0);
    return static_cast<unsigned>(q);
  };
  return sample_targa::rgb(five(c.r), five(c.g), five(c.b));
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A small deterministic hash noise in 0 to 1, and a smooth version of it.
double hash(int x, int y, int seed) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  v = (v ^ (v >> 13)) * 1274126177u;
  return ((v ^ (v >> 16)) & 0xFFFF) / 65535.0;
}

double smooth_noise(double x, double y, int seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = hash(x0, y0, seed) + (hash(x0 + 1, y0, seed) - hash(x0, y0, seed)) * sx;
  const double bottom =
      hash(x0, y0 + 1, seed) + (hash(x0 + 1, y0 + 1, seed) - hash(x0, y0 + 1, seed)) * sx;
  return top + (bottom - top) * sy;
}

double clouds(double x, double y, int seed) {
  double sum = 0, scale = 1, weight = 0.5;
  for (int octave = 0; octave < 5; ++octave) {
    sum += weight * smooth_noise(x * scale, y * scale, seed + octave);
    scale *= 2;
    weight /= 2;
  }
  return sum;
}

// y counts from the top of the picture; Targa rows are stored bottom row first.
bool write_targa(const std::string& path, const std::function<Rgb(int x, int y)>& draw) {
  const std::string bytes = sample_targa::targa_drawn(width, height, [&](unsigned x, unsigned row) {
    const int y = height - 1 - static_cast<int>(row);
    // A little grain, as a scanned photograph has: neighbouring colours to combine.
    Rgb c = draw(static_cast<int>(x), y);
    const double grain = (hash(static_cast<int>(x), y, 99) - 0.5) * 1.6 / 31;
    c = {c.r + grain, c.g + grain * 0.8, c.b + grain * 1.2};
    return pack(c);
  });
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Rgb sunset(int x, int y) {
  const double horizon = 120;
  const double sx = x - 220.0, sy = y - 105.0;
  const double sun = std::sqrt(sx * sx + sy * sy);
  if (y < horizon) {
    const double t = y / horizon;
    Rgb sky = mix({0.10, 0.05, 0.35}, {1.00, 0.55, 0.20}, t);
    if (sun < 28) sky = mix({1.0, 0.95, 0.6}, sky, sun / 40);
    const double c = clouds(x / 40.0, y / 12.0, 3);
    if (c > 0.55) sky = mix(sky, {0.85, 0.45, 0.45}, (c - 0.55) * 2.5);
    return sky;
  }
  const double t = (y - horizon) / (height - horizon);
  Rgb sea = mix({0.55, 0.30, 0.25}, {0.02, 0.10, 0.25}, t);
  const double glint = std::sin(x / 3.0 + std::sin(y * 0.7) * 4) * 0.5 + 0.5;
  if (std::fabs(x - 220.0) < 30 * (1 - t) + 6 && glint > 0.7) sea = mix(sea, {1.0, 0.8, 0.5}, 0.6);
  return sea;
}

Rgb shapes(int x, int y) {
  // A tiled table under a wall, a ball, a box and a cone-like triangle.
  Rgb c = y < 130 ? mix({0.85, 0.82, 0.70}, {0.65, 0.60, 0.50}, y / 130.0)
                  : (((x / 20) + (y / 10)) % 2 ? Rgb{0.55, 0.20, 0.15} : Rgb{0.80, 0.75, 0.65});
  const double bx = x - 90.0, by = y - 110.0;
  if (bx * bx + by * by < 40 * 40) {
    const double light =
        std::fmax(0.15, 1 - std::sqrt((bx + 15) * (bx + 15) + (by + 15) * (by + 15)) / 60);
    c = {0.1 * light, 0.35 * light, 0.9 * light};
  }
  if (x > 160 && x < 240 && y > 80 && y < 150)
    c = x < 200 ? Rgb{0.2, 0.6, 0.2} : Rgb{0.1, 0.4, 0.1};
  if (y > 60 && y < 150 && std::abs(x - 280) < (y - 60) / 3)
    c = mix({0.95, 0.9, 0.2}, {0.6, 0.4, 0.0}, (y - 60) / 90.0);
  return c;
}

Rgb plasma(int x, int y) {
  const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) +
                   std::sin(std::sqrt(double(x * x + y * y)) / 9.0);
  const double n = clouds(x / 25.0, y / 25.0, 11) - 0.5;
  const double t = v / 4 + n * 0.6;
  return {0.5 + 0.5 * std::sin(3.1 * t), 0.5 + 0.5 * std::sin(3.1 * t + 2.1),
          0.5 + 0.5 * std::sin(3.1 * t + 4.2)};
}

// A hue from 0 to 1 round the colour wheel, at full saturation.
Rgb hue(double h) {
  h = (h - std::floor(h)) * 6;
  const double f = h - std::floor(h);
  switch (static_cast<int>(h)) {
    case 0:
      return {1, f, 0};
    case 1:
      return {1 - f, 1, 0};
    case 2:
      return {0, 1, f};
    case 3:
      return {0, 1 - f, 1};
    case 4:
      return {f, 0, 1};
    default:
      return {1, 0, 1 - f};
  }
}

// Batch picture number index: a gradient at its own angle and hues, four to six lit
// balls and flat boxes placed from the index, and clouds of varying weight over it all,
// so that no two pictures of the batch hold the same colours.
Rgb batch_picture(int index, int x, int y) {
  const double angle = index * 0.7;
  const double t = std::fmin(
      std::fmax(((x - 160) * std::cos(angle) + (y - 100) * std::sin(angle)) / 360 + 0.5, 0), 1);
  const double h0 = index / 20.0;
  Rgb c = mix(mix(hue(h0), {0.05, 0.05, 0.1}, 0.3), mix(hue(h0 + 0.35), {1, 1, 1}, 0.4), t);
  const int shapes = 4 + index % 3;
  for (int k = 0; k < shapes; ++k) {
    const double cx = hash(k, index, 1) * 320, cy = hash(k, index, 2) * 200;
    const double size = 15 + hash(k, index, 3) * 45;
    const Rgb colour = hue(hash(k, index, 4));
    const double dx = x - cx, dy = y - cy;
    if ((k + index) % 2 == 0) {
      if (dx * dx + dy * dy < size * size) {
        const double lx = dx + size * 0.4, ly = dy + size * 0.4;
        const double light = std::fmax(0.15, 1 - std::sqrt(lx * lx + ly * ly) / (size * 1.6));
        c = {colour.r * light, colour.g * light, colour.b * light};
      }
    } else if (std::fabs(dx) < size && std::fabs(dy) < size * 0.6) {
      c = dx < 0 ? colour : mix(colour, {0, 0, 0}, 0.4);
    }
  }
  const double weight = 0.1 + 0.3 * hash(index, 0, 5);
  const double n = clouds(x / (15.0 + index), y / (15.0 + index), 20 + index);
  return mix(c, {n, n * 0.9, n * 1.1}, weight);
}

bool write_batch(const std::string& dir, int count) {
  for (int index = 0; index < count; ++index) {
    const std::string number = std::to_string(index);
    const std::string name =
        "/batch" + std::string(number.size() < 2 ? 1 : 0, '0') + number + ".tga";
    if (!write_targa(dir + name, [index](int x, int y) { return batch_picture(index, x, y); }))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool batch = argc == 4 && std::strcmp(argv[1], "--batch") == 0;
  const int count = batch ? std::atoi(argv[2]) : 0;
  if (!(argc == 2 || (batch && count >= 1 && count <= 100))) {
    std::fprintf(stderr,
                 "usage: make_sources <directory>\n"
                 "       make_sources --batch <count 1 to 100> <directory>\n");
    return 1;
  }
  const std::string dir = argv[argc - 1];
  const bool ok = batch ? write_batch(dir, count)
                        : write_targa(dir + "/sunset.tga", sunset) &&
                              write_targa(dir + "/shapes.tga", shapes) &&
                              write_targa(dir + "/plasma.tga", plasma);
  if (!ok) {
    std::fprintf(stderr, "make_sources: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
