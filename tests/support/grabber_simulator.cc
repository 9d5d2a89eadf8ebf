/*
 * Makes synthetic captures. render_screen maps each frame pixel back onto the sender's screen and
 * samples it there; the other effects then change the finished frame in place, in the order the
 * caller applies them. Computed levels go through clamp_level, so each effect rounds to whole
 * bytes before the next one starts. The JPEG trip stays in memory and uses stb, while the H.264
 * trip runs the ffmpeg program on files. Both trips leave the frame untouched when they return
 * false.
 */
#include "tests/support/grabber_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb/stb_image.h"
#include "stb/stb_image_write.h"
#include "tests/support/scratch_dir.h"

namespace {

// The colour of sender pixel (i, j), the border outside the screen.
Rgb sender_pixel(const Screen& screen, int i, int j) {
  if (i < 0 || i >= kSenderWidth || j < 0 || j >= kSenderHeight)
    return screen.border;
  // Cells are numbered row by row: pixel (17, 9) is in column 2 of row 1, which is cell 42.
  return screen
      .cells[static_cast<std::size_t>((j / 8) * kScreenColumns + i / 8)];
}

// Rounds to the nearest level, halves away from zero, so 127.5 becomes 128; results outside 0 to
// 255 stop at the ends.
std::uint8_t clamp_level(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Convolves |count| pixels that lie |stride| bytes apart, so the same code serves rows (stride 3)
// and columns (stride of one row). |line| is scratch space and must hold at least |count| values.
void blur_line(std::uint8_t* first, std::ptrdiff_t stride, int count,
               const std::vector<double>& kernel, std::vector<double>& line) {
  const int radius = static_cast<int>(kernel.size() / 2);
  for (int c = 0; c < 3; ++c) {
    // The channel is copied out first because the results overwrite the pixels that later sums
    // still need.
    for (int i = 0; i < count; ++i)
      line[static_cast<std::size_t>(i)] = first[i * stride + c];
    for (int i = 0; i < count; ++i) {
      double sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        // Past either end the edge pixel is repeated, so the picture does not darken towards its
        // borders.
        const int at = std::clamp(i + k, 0, count - 1);
        sum += kernel[static_cast<std::size_t>(k + radius)] *
               line[static_cast<std::size_t>(at)];
      }
      first[i * stride + c] = clamp_level(sum);
    }
  }
}

// stb hands over the JPEG in pieces, so each call appends.
void write_to_vector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void swap_red_blue(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
    std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace

SimulatedFrame render_screen(const Screen& screen, int width, int height,
                             const ScreenPlacement& placement,
                             Resampling resampling) {
  SimulatedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<std::size_t>(width) *
                      static_cast<std::size_t>(height) * 3);
  // Sender pixels per frame pixel: a placement 640 wide gives 0.5.
  const double sx = kSenderWidth / placement.width;
  const double sy = kSenderHeight / placement.height;
  for (int y = 0; y < height; ++y) {
    const double v = (y + 0.5 - placement.top) * sy;
    for (int x = 0; x < width; ++x) {
      // The 0.5 samples at the pixel's centre. With left 10 and width 640, x = 10 gives u = 0.25,
      // in sender pixel 0, and x = 9 gives -0.25. The floor below turns that into -1, the border,
      // where a plain cast would give 0.
      const double u = (x + 0.5 - placement.left) * sx;
      double b, g, r;
      if (resampling == Resampling::kNearest) {
        const Rgb p = sender_pixel(screen, static_cast<int>(std::floor(u)),
                                   static_cast<int>(std::floor(v)));
        b = p.blue, g = p.green, r = p.red;
      } else {
        // Sender pixel i has its centre at i + 0.5, so this shift makes the floor the left or
        // upper neighbour and the fraction the weight of the next one. With left 40.5 at scale 1,
        // x = 40 gives fu = -0.5: half border, half first cell.
        const double fu = u - 0.5, fv = v - 0.5;
        const int i = static_cast<int>(std::floor(fu));
        const int j = static_cast<int>(std::floor(fv));
        const double wu = fu - i, wv = fv - j;
        const Rgb p00 = sender_pixel(screen, i, j),
                  p10 = sender_pixel(screen, i + 1, j);
        const Rgb p01 = sender_pixel(screen, i, j + 1),
                  p11 = sender_pixel(screen, i + 1, j + 1);
        const auto mix = [&](std::uint8_t a, std::uint8_t c, std::uint8_t d,
                             std::uint8_t e) {
          return (1 - wv) * ((1 - wu) * a + wu * c) +
                 wv * ((1 - wu) * d + wu * e);
        };
        b = mix(p00.blue, p10.blue, p01.blue, p11.blue);
        g = mix(p00.green, p10.green, p01.green, p11.green);
        r = mix(p00.red, p10.red, p01.red, p11.red);
      }
      std::uint8_t* out =
          frame.pixels.data() +
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x)) *
              3;
      out[0] = clamp_level(b);
      out[1] = clamp_level(g);
      out[2] = clamp_level(r);
    }
  }
  return frame;
}

void blur_frame(SimulatedFrame& frame, double sigma) {
  // Three sigmas to each side hold nearly all of the curve: sigma 2 gives radius 6 and 13 weights.
  // |sigma| must be above 0, as the weights divide by its square.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (int k = -radius; k <= radius; ++k)
    total += kernel[static_cast<std::size_t>(k + radius)] =
        std::exp(-k * k / (2 * sigma * sigma));
  // Weights that sum to 1 keep a flat area at its level.
  for (double& w : kernel) w /= total;
  std::vector<double> line(
      static_cast<std::size_t>(std::max(frame.width, frame.height)));
  const auto row = static_cast<std::ptrdiff_t>(frame.width) * 3;
  // A Gaussian is separable, so a pass along the rows and one along the columns replace a full
  // two-dimensional kernel.
  for (int y = 0; y < frame.height; ++y)
    blur_line(frame.pixels.data() + y * row, 3, frame.width, kernel, line);
  for (int x = 0; x < frame.width; ++x)
    blur_line(frame.pixels.data() + x * 3, row, frame.height, kernel, line);
}

void add_noise(SimulatedFrame& frame, double sigma, unsigned variant) {
  std::mt19937 generator(variant);
  std::normal_distribution<double> noise(0, sigma);
  for (std::uint8_t& level : frame.pixels)
    level = clamp_level(level + noise(generator));
}

void limit_range(SimulatedFrame& frame) {
  for (std::uint8_t& level : frame.pixels)
    level = clamp_level(16 + level * 219.0 / 255);
}

bool jpeg_round_trip(SimulatedFrame& frame, int quality) {
  std::vector<std::uint8_t> rgb = frame.pixels;
  // stb works with red first; the same swap turns the decoded picture back.
  swap_red_blue(rgb);
  std::vector<std::uint8_t> jpeg;
  if (!stbi_write_jpg_to_func(write_to_vector, &jpeg, frame.width, frame.height,
                              3, rgb.data(), quality))
    return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(
      jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &channels, 3);
  if (decoded == nullptr) return false;
  // The copy below reads as many bytes as the frame holds, so the decoded size has to match first.
  const bool same_size = w == frame.width && h == frame.height;
  if (same_size) {
    std::copy(decoded, decoded + frame.pixels.size(), frame.pixels.begin());
    swap_red_blue(frame.pixels);
  }
  stbi_image_free(decoded);
  return same_size;
}

bool h264_available() {
  // The pipeline's status is that of grep, so a missing ffmpeg also counts as not available.
  return std::system(
             "ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") ==
         0;
}

bool h264_round_trip(SimulatedFrame& frame, const std::string& directory,
                     int qp) {
  const std::string raw = directory + "/frame.raw";
  const std::string video = directory + "/frame.mkv";
  const std::string back = directory + "/back.raw";
  if (!write_file(raw, frame.pixels)) return false;
  const std::string size =
      std::to_string(frame.width) + "x" + std::to_string(frame.height);
  // The raw file has no header, so the size and pixel format must be given here. With 4:2:0 chroma
  // libx264 needs an even width and height.
  const std::string encode =
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " + size + " -i '" +
      raw + "' -c:v libx264 -qp " + std::to_string(qp) + " -pix_fmt yuv420p '" +
      video + "'";
  const std::string decode = "ffmpeg -v error -y -i '" + video +
                             "' -f rawvideo -pix_fmt bgr24 '" + back + "'";
  if (std::system(encode.c_str()) != 0 || std::system(decode.c_str()) != 0)
    return false;
  std::vector<std::uint8_t> decoded;
  if (!read_file(back, decoded) || decoded.size() != frame.pixels.size())
    return false;
  frame.pixels = decoded;
  return true;
}
