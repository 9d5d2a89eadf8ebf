/*
 * Renders the sender's screen as a camera would photograph it, and works out where points of the
 * screen land in that picture. render_light() follows rays from the picture back through the lens
 * to the display or the room, in linear light; camera_frame() adds blur, glare, noise, the colour
 * mosaic, the output curve and sharpening, and ends in bytes. camera_truth() maps the other way,
 * from display to picture, through the same make_camera() and glass_of(), which keeps truth and
 * pixels in agreement. Random numbers are seeded from variants and frame numbers, so a picture can
 * be made again on its own.
 */
#include "tests/support/camera_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cell area's centre, the origin of the display's plane in the world.
constexpr double kCentreU = kSenderWidth / 2.0;
constexpr double kCentreV = kSenderHeight / 2.0;

// The most threads a render uses: other work shares the machine.
constexpr unsigned kMaxThreads = 8;

double radians(double degrees) { return degrees * kPi / 180; }

struct Vec {
  double x = 0, y = 0, z = 0;
};

// A rotation as its three rows.
struct Mat {
  Vec r0, r1, r2;
};

Vec operator*(const Mat& m, const Vec& v) {
  return {m.r0.x * v.x + m.r0.y * v.y + m.r0.z * v.z,
          m.r1.x * v.x + m.r1.y * v.y + m.r1.z * v.z,
          m.r2.x * v.x + m.r2.y * v.y + m.r2.z * v.z};
}

// Multiplies |a| by each column of |b|, then lays the three resulting columns out as rows. The
// product applies |b| first.
Mat operator*(const Mat& a, const Mat& b) {
  const Vec c0 = a * Vec{b.r0.x, b.r1.x, b.r2.x};
  const Vec c1 = a * Vec{b.r0.y, b.r1.y, b.r2.y};
  const Vec c2 = a * Vec{b.r0.z, b.r1.z, b.r2.z};
  return {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
}

// The inverse of a rotation is its transpose, which is how make_camera() gets one direction from
// the other.
Mat transposed(const Mat& m) {
  return {{m.r0.x, m.r1.x, m.r2.x},
          {m.r0.y, m.r1.y, m.r2.y},
          {m.r0.z, m.r1.z, m.r2.z}};
}

// A positive angle tips the forward axis (0, 0, 1) to (0, -s, c), which is upward since y points
// down.
Mat rotation_x(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{1, 0, 0}, {0, c, -s}, {0, s, c}};
}
// A positive angle turns the forward axis to (s, 0, c), toward the right.
Mat rotation_y(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}
// A positive angle turns x toward y, clockwise as seen in the picture.
Mat rotation_z(double a) {
  const double c = std::cos(a), s = std::sin(a);
  return {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
}

// The camera of a scene, worked out once: world coordinates are sender
// pixels with x right, y down and z away from the camera, the display's
// plane at z = 0 centred on the cell area's centre.
struct Camera {
  int width = 0, height = 0;
  double cx = 0, cy = 0;  // the picture's centre
  double focal = 0;       // in output pixels
  double half_diagonal = 0;
  // Radial lens coefficient: negative draws the corners inward (barrel), positive pushes them
  // outward.
  double k1 = 0;
  Vec position;
  Mat to_world;  // camera axes (x right, y down, z forward) in the world
  Mat to_camera;
};

// A side of at least 1 keeps the divisions by width and half diagonal below defined.
int clamp_side(int side) { return std::clamp(side, 1, kCameraMaxSide); }

// Sets the camera at the distance where the cell area, seen straight on, fills the wanted share of
// the width, swings it around the cell area's centre, then rolls it and turns it aside.
Camera make_camera(const CameraScene& scene) {
  Camera c;
  c.width = clamp_side(scene.width);
  c.height = clamp_side(scene.height);
  c.cx = c.width / 2.0;
  c.cy = c.height / 2.0;
  const CameraPose& pose = scene.pose;
  // The bounds keep the tangent of the half angle finite and above zero.
  const double fov = std::clamp(pose.fov, 1.0, 170.0);
  // Half the width over the tangent of the half angle: 1920 pixels at 60 degrees give 960 / 0.577,
  // about 1663.
  c.focal = c.cx / std::tan(radians(fov) / 2);
  c.half_diagonal = std::hypot(c.cx, c.cy);
  c.k1 = pose.k1;
  const double fill = std::max(pose.fill, 1e-3);
  // Something of width W at distance D spans focal * W / D pixels; this solves for the D at which
  // the cell area spans fill * width, 960 pixels for 0.5 of 1920.
  const double distance = c.focal * kSenderWidth / (fill * c.width);
  const Mat orbit =
      rotation_y(radians(pose.yaw)) * rotation_x(radians(pose.pitch));
  // Swinging the whole offset keeps the distance constant. A positive yaw takes the camera to the
  // left of the screen, a positive pitch below it.
  c.position = orbit * Vec{0, 0, -distance};
  // Turns a shift given as a share of the picture into the angle that causes it: 0.1 of a 1920
  // pixel width moves the screen's centre by 192 pixels, before the lens bends it. Positive values
  // move it right and down.
  const double aim_x = std::atan(pose.aim_x * c.width / c.focal);
  const double aim_y = std::atan(pose.aim_y * c.height / c.focal);
  // The order matters: the roll turns about the line to the screen's centre, and the aim then
  // follows the rolled camera's own axes. The negative signs turn the camera against the way the
  // screen is to appear moved.
  c.to_world = orbit * rotation_z(-radians(pose.roll)) * rotation_y(-aim_x) *
               rotation_x(aim_y);
  c.to_camera = transposed(c.to_world);
  return c;
}

// The lens: an undistorted picture point moved along its radius by
// 1 + k1 r^2, r in half-diagonals.
ImagePoint distort(const Camera& c, double x, double y) {
  const double dx = x - c.cx, dy = y - c.cy;
  // Scaled so that a picture corner has r = 1; with k1 = -0.1 a corner moves a tenth of the way to
  // the centre.
  const double r2 = (dx * dx + dy * dy) / (c.half_diagonal * c.half_diagonal);
  const double scale = 1 + c.k1 * r2;
  return {c.cx + dx * scale, c.cy + dy * scale};
}

// The inverse of distort(); false past the fold of a strong barrel, where
// no undistorted point lands.
bool undistort(const Camera& c, double x, double y, ImagePoint& out) {
  const double dx = x - c.cx, dy = y - c.cy;
  if (c.k1 == 0) {
    out = {x, y};
    return true;
  }
  // Only the radius changes in the lens, so the task is to solve ru + k1 ru^3 = rd for the
  // undistorted radius.
  const double rd = std::hypot(dx, dy) / c.half_diagonal;
  // The centre stays put; the ratio ru / rd below would be zero over zero.
  if (rd == 0) {
    out = {x, y};
    return true;
  }
  double ru = rd;
  // Newton's method, starting from the distorted radius, which is close for a weak lens.
  for (int i = 0; i < 6; ++i) {
    const double slope = 1 + 3 * c.k1 * ru * ru;
    // The slope falls to zero at the fold, where larger radii begin to land further in again.
    // Stopping short of it avoids both a huge step and a root on the wrong side. With k1 = -0.1
    // the slope at ru = 1 is still 0.7.
    if (slope <= 0.05) return false;
    ru -= (ru + c.k1 * ru * ru * ru - rd) / slope;
  }
  // Six steps need not be enough, so the result must satisfy the equation before it is used.
  if (ru <= 0 || std::abs(ru + c.k1 * ru * ru * ru - rd) > 1e-9) return false;
  const double scale = ru / rd;
  out = {c.cx + dx * scale, c.cy + dy * scale};
  return true;
}

// Gives false, with |out| untouched, for a point level with the camera or behind it. A true result
// may still lie outside the picture, so callers check the bounds themselves.
bool project(const Camera& c, const Vec& world, ImagePoint& out) {
  const Vec p =
      c.to_camera * Vec{world.x - c.position.x, world.y - c.position.y,
                        world.z - c.position.z};
  if (p.z <= 1e-9) return false;
  out = distort(c, c.cx + c.focal * p.x / p.z, c.cy + c.focal * p.y / p.z);
  return true;
}

// The glass: half its width and height in sender pixels, and its depth
// toward the camera at display point (x, y) from the centre.
struct Glass {
  double half_width = 0, half_height = 0, bulge = 0;
  // With a bulge of 16 the centre stands 16 toward the camera (z = -16), the middle of an edge 8,
  // and the corners touch the display's plane at 0.
  double depth(double x, double y) const {
    if (bulge == 0) return 0;
    const double a = x / half_width, b = y / half_height;
    return -bulge * (1 - 0.5 * a * a - 0.5 * b * b);
  }
};

// The glass covers the cells and the border around them. Curvature counts for a CRT only, so other
// displays take the flat paths that test for a bulge of zero.
Glass glass_of(const DisplayModel& d) {
  Glass g;
  g.half_width = kCentreU + d.border_x;
  g.half_height = kCentreV + d.border_y;
  g.bulge = d.kind == DisplayKind::kCrt ? std::max(0.0, d.curvature) : 0;
  return g;
}

// Linear light of the sender's colours on the display.
struct ScreenLight {
  std::array<std::array<float, 3>, kScreenCells> cells;
  std::array<float, 3> border;
};

// Level 0 still gives brightness * black_level and level 255 the full brightness, with the gamma
// curve between them.
std::array<float, 3> display_light(const DisplayModel& d, Rgb colour) {
  const auto one = [&](std::uint8_t level) {
    return static_cast<float>(
        d.brightness * (d.black_level + (1 - d.black_level) *
                                            std::pow(level / 255.0, d.gamma)));
  };
  return {one(colour.red), one(colour.green), one(colour.blue)};
}

// Done once a frame, so that the power function is not called again for each ray.
ScreenLight screen_light(const DisplayModel& d, const Screen& screen) {
  ScreenLight s;
  for (std::size_t i = 0; i < s.cells.size(); ++i)
    s.cells[i] = display_light(d, screen.cells[i]);
  s.border = display_light(d, screen.border);
  return s;
}

// A small counter-based generator, so that rows rendered by any thread get
// the same numbers.
std::uint64_t mix(std::uint64_t x) {
  // The SplitMix64 step. Adding the constant first matters: zero would otherwise map to itself.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Each draw replaces the state, so the order of calls decides which number goes where.
struct Draws {
  std::uint64_t state;
  double uniform() {
    state = mix(state);
    // The top 53 bits over 2^53: evenly spaced values from 0 up to, but not including, 1, each
    // exact in a double.
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  }
  double normal() {
    // The Box-Muller transform, which takes two uniform draws for each normal one. The floor keeps
    // the logarithm finite when the first draw is 0.
    const double a = std::max(uniform(), 1e-300), b = uniform();
    return std::sqrt(-2 * std::log(a)) * std::cos(2 * kPi * b);
  }
};

// The room, laid out from its variant.
struct Box {
  // The far edges are excluded, so boxes that merely touch do not overlap, and a default box holds
  // no point. make_room() relies on that to take the plant away.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds(double x, double y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
  bool overlaps(const Box& o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
};

struct Poster {
  Box box;
  std::array<std::array<float, 3>, 3> colours;
  int pattern = 0;
};

// An ellipse with half axes |along| and |across|, its long axis turned by the angle whose cosine
// and sine are kept.
struct Leaf {
  double x = 0, y = 0, along = 0, across = 0, cos_a = 1, sin_a = 0;
  float green = 0.2f;
};

// Places are in sender pixels from the cell area's centre, y down, like the display's own. The
// room is seen on the wall's plane, behind the display.
struct Room {
  std::array<float, 3> wall;
  double light = 0.35;
  double gradient_x = 0, gradient_y = 0;
  double table_y = 0;
  bool window = false;
  Box window_box;
  std::vector<Poster> posters;
  Box pot;
  std::vector<Leaf> leaves;
  Box plant_box;
};

// Draws everything from one generator seeded with the variant. An added, removed or reordered draw
// changes whatever is drawn after it, and so the look of each room.
Room make_room(const RoomModel& model, const DisplayModel& display) {
  std::mt19937 random(model.variant * 2654435761u + 17u);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto in = [&](double lo, double hi) {
    return lo + (hi - lo) * unit(random);
  };
  Room room;
  room.light = model.light;
  const double hue = in(0, 1);
  // A pale tint: the wall is never as green as a cell.
  room.wall = {
      static_cast<float>(0.6 + 0.12 * std::cos(2 * kPi * hue)),
      static_cast<float>(0.6 + 0.06 * std::cos(2 * kPi * (hue - 0.33))),
      static_cast<float>(0.6 + 0.12 * std::cos(2 * kPi * (hue - 0.66)))};
  // A slope in sender pixels: 600 of them from the centre change the light by at most 0.6 of its
  // value sideways.
  room.gradient_x = in(-0.6, 0.6) / 600;
  room.gradient_y = in(-0.4, 0.2) / 600;
  // The bezel's outer edges, from which the table, the plant and the window are placed.
  const double outer_x = kCentreU + display.border_x + display.bezel;
  const double outer_y = kCentreV + display.border_y + display.bezel;
  room.table_y = outer_y + in(4, 30);
  // The plant stands on this side and the window on the other, so the two do not meet.
  const double side = unit(random) < 0.5 ? -1 : 1;
  // Everything is laid out, then what the room lacks taken away, so that
  // the rest stays where it was.
  {
    const double x = side * (outer_x + in(90, 150));
    room.pot = {x - 38, room.table_y - 70, x + 38, room.table_y};
    // Bounds the foliage so that room_light() can skip the leaves elsewhere. It must hold the
    // furthest leaf: 190 * 0.6 + 50 = 164 sideways, within 175, and 70 + 190 + 50 = 310 up, within
    // 320.
    room.plant_box = {x - 175, room.table_y - 320, x + 175, room.table_y};
    for (int i = 0; i < 34; ++i) {
      Leaf leaf;
      // Angles with a negative sine point up, as y runs down, so the leaves fan out above the
      // pot's rim.
      const double a = in(-kPi * 0.95, -kPi * 0.05);
      const double reach = in(30, 190);
      leaf.x = x + std::cos(a) * reach * 0.6;
      leaf.y = room.table_y - 70 + std::sin(a) * reach;
      leaf.along = in(22, 50);
      leaf.across = in(8, 16);
      leaf.cos_a = std::cos(a);
      leaf.sin_a = std::sin(a);
      leaf.green = static_cast<float>(in(0.35, 0.85));
      room.leaves.push_back(leaf);
    }
  }
  if (!model.plant) {
    room.leaves.clear();
    room.pot = {};
    room.plant_box = {};
  }
  room.window = model.window;
  {
    const double x0 = -side * (outer_x + in(40, 120));
    const double x1 = x0 - side * in(260, 360);
    // Which of x0 and x1 is the left edge depends on the side, so they are sorted first.
    room.window_box = {std::min(x0, x1), -outer_y - in(120, 220),
                       std::max(x0, x1), outer_y - in(20, 80)};
  }
  const Box display_box = {-outer_x, -outer_y, outer_x, outer_y};
  // The limit on tries ends the search when the wall is too full; the room then has fewer posters
  // than asked for.
  for (int p = 0, tries = 0; p < model.posters && tries < 200; ++tries) {
    Poster poster;
    const double w = in(110, 200), h = w * in(1.2, 1.5);
    const double x = in(-520, 520 - w),
                 y = in(-outer_y - 320, room.table_y - h - 20);
    poster.box = {x, y, x + w, y + h};
    const bool clash = poster.box.overlaps(display_box) ||
                       (room.window && poster.box.overlaps(room.window_box)) ||
                       (model.plant && poster.box.overlaps(room.plant_box)) ||
                       std::any_of(room.posters.begin(), room.posters.end(),
                                   [&](const Poster& o) {
                                     return poster.box.overlaps(o.box);
                                   });
    // A rejected try has used up its size and place draws, but takes none for colours or pattern.
    if (clash) continue;
    for (auto& colour : poster.colours)
      for (float& c : colour) c = static_cast<float>(in(0.05, 0.9));
    poster.pattern = static_cast<int>(random() % 3);
    room.posters.push_back(poster);
    ++p;
  }
  return room;
}

std::array<float, 3> scaled(const std::array<float, 3>& c, double k) {
  return {static_cast<float>(c[0] * k), static_cast<float>(c[1] * k),
          static_cast<float>(c[2] * k)};
}

// The room's light at wall point (x, y).
std::array<float, 3> room_light(const Room& room, double x, double y) {
  // The first thing found wins, which sets what covers what: leaves, pot, posters, window, table,
  // wall. The clamp keeps the gradient from turning light negative far from the centre.
  const double light =
      room.light *
      std::clamp(1 + room.gradient_x * x + room.gradient_y * y, 0.4, 1.6);
  if (room.plant_box.holds(x, y) || room.pot.holds(x, y)) {
    for (const Leaf& leaf : room.leaves) {
      const double dx = x - leaf.x, dy = y - leaf.y;
      // The point in the leaf's own axes, in units of its half axes, so the leaf is the inside of
      // the unit circle. Where leaves overlap, the one listed first is in front.
      const double a = (dx * leaf.cos_a + dy * leaf.sin_a) / leaf.along;
      const double b = (-dx * leaf.sin_a + dy * leaf.cos_a) / leaf.across;
      if (a * a + b * b < 1) {
        // A vein down the middle, the leaf darker toward its edge.
        const double shade =
            (1 - 0.35 * b * b) * (std::abs(b) < 0.08 ? 0.7 : 1);
        return scaled({0.04f, leaf.green, 0.035f}, light * 1.6 * shade);
      }
    }
    if (room.pot.holds(x, y)) return scaled({0.55f, 0.22f, 0.1f}, light);
  }
  for (const Poster& poster : room.posters) {
    if (!poster.box.holds(x, y)) continue;
    // Position within the poster from 0 to 1, so margins and patterns scale with its size.
    const double u = (x - poster.box.x0) / (poster.box.x1 - poster.box.x0);
    const double v = (y - poster.box.y0) / (poster.box.y1 - poster.box.y0);
    if (u < 0.05 || u > 0.95 || v < 0.04 || v > 0.96)
      return scaled({0.85f, 0.85f, 0.82f}, light);
    // Pattern 0 is seven level bands cycling through three colours, so v = 0.5 falls in band 3 and
    // takes colour 0. Pattern 1 steps four columns on by one colour at each of five rows. The
    // remaining one is a round patch of radius 0.3, in shares of the sides, on a plain ground.
    std::size_t pick = 0;
    if (poster.pattern == 0)
      pick = static_cast<std::size_t>(v * 7) % 3;
    else if (poster.pattern == 1)
      pick = static_cast<std::size_t>(u * 4 + std::floor(v * 5)) % 3;
    else
      pick = (u - 0.5) * (u - 0.5) + (v - 0.4) * (v - 0.4) < 0.09 ? 1 : 0;
    return scaled(poster.colours[pick], light);
  }
  if (room.window && room.window_box.holds(x, y)) {
    const Box& w = room.window_box;
    const double mid_x = (w.x0 + w.x1) / 2, mid_y = (w.y0 + w.y1) / 2;
    // A frame 10 wide along the edges and a cross of bars 10 wide through the middle.
    const bool frame = x - w.x0 < 10 || w.x1 - x < 10 || y - w.y0 < 10 ||
                       w.y1 - y < 10 || std::abs(x - mid_x) < 5 ||
                       std::abs(y - mid_y) < 5;
    if (frame) return scaled({0.8f, 0.8f, 0.78f}, light);
    // Daylight, well above the room's light: it burns out.
    const double sky = 1.6 + 0.6 * (y - w.y0) / (w.y1 - w.y0);
    return {static_cast<float>(sky * 0.95), static_cast<float>(sky),
            static_cast<float>(sky * 1.08)};
  }
  if (y > room.table_y) {
    // The two sines bend the grain; the factor stays between 0.7 and 1.
    const double grain =
        0.85 + 0.15 * std::sin(x * 0.05 + std::sin(y * 0.11) * 3);
    return scaled({0.45f, 0.28f, 0.15f}, light * grain);
  }
  return scaled(room.wall, light);
}

// Everything a sample needs, worked out once a frame.
struct Scene {
  // Filled by make_scene() and then only read, so the render threads share it without locks.
  Camera camera;
  DisplayModel display;
  Glass glass;
  ScreenLight screen;
  Room room;
  double wall_depth = 0;
  // Sender pixels a sample spans on the display near its centre, to fade
  // out stripes finer than the samples.
  double footprint = 1;
  int supersampling = 2;
};

// How much of a stripe pattern with |period_in_samples| shows: none when
// the samples cannot resolve it, so that it does not alias into bands.
double stripe_fade(double period_in_samples) {
  // A period of 2 samples or fewer gives 0, 3 gives 0.5, and 4 or more gives 1.
  return std::clamp((period_in_samples - 2) / 2, 0.0, 1.0);
}

// The light the display gives at picture point (u, v) in sender pixels.
std::array<float, 3> picture_light(const Scene& s, double u, double v) {
  const DisplayModel& d = s.display;
  std::array<float, 3> light = s.screen.border;
  // Cells are 8 by 8 sender pixels in row order: u = 20, v = 9 is row 1, column 2. Points beyond
  // the cells keep the border's light.
  if (u >= 0 && u < kSenderWidth && v >= 0 && v < kSenderHeight)
    light = s.screen.cells[static_cast<std::size_t>(
        static_cast<int>(v / 8) * kScreenColumns + static_cast<int>(u / 8))];
  if (d.kind == DisplayKind::kLcd) {
    const double n = d.lcd_pixels_per_sender;
    // A panel pixel is 1 / n sender pixels wide, and dividing by the footprint gives that in
    // samples. With n = 2.5 and a footprint of 0.2 it is 2 samples, so the stripes vanish.
    const double strength =
        d.stripe_strength * stripe_fade(1 / (n * s.footprint));
    if (strength > 0) {
      const double column = u * n - std::floor(u * n);
      // The lit third is multiplied by 1 + 2 * strength and the other two by 1 - strength, which
      // averages to 1: the stripes leave the mean light alone. The minimum guards the index
      // against rounding up to 3.
      const int lit = std::min(2, static_cast<int>(column * 3));
      // The panel's pixels are red, green, blue columns, left to right.
      for (int c = 0; c < 3; ++c)
        light[static_cast<std::size_t>(c)] *=
            static_cast<float>(1 - strength + strength * 3 * (c == lit));
      const double row = v * n - std::floor(v * n);
      // The dark gap between rows of panel pixels. Unlike the columns it is not made up for, so it
      // dims the picture a little.
      if (row > 0.88) {
        for (float& l : light) l *= static_cast<float>(1 - 0.6 * strength);
      }
    }
  } else {
    const double scan = d.scanline_strength * stripe_fade(1 / s.footprint);
    if (scan > 0) {
      // The squared sine averages one half over a line, so the factor swings between 1 - scan and
      // 1 + scan about a mean of 1.
      const double line = std::sin(kPi * (v - std::floor(v)));
      for (float& l : light)
        l *= static_cast<float>(1 - scan + 2 * scan * line * line);
    }
    const double grille =
        d.grille_strength * stripe_fade(d.grille_pitch / s.footprint);
    if (grille > 0) {
      // Coloured stripes as on the panel above, but spaced by the grille's own pitch in sender
      // pixels.
      const double at = u / d.grille_pitch - std::floor(u / d.grille_pitch);
      const int lit = std::min(2, static_cast<int>(at * 3));
      for (int c = 0; c < 3; ++c)
        light[static_cast<std::size_t>(c)] *=
            static_cast<float>(1 - grille + grille * 3 * (c == lit));
    }
  }
  if (d.reflection > 0) {
    // A soft diagonal band, as a window mirrored in the glass.
    const double along = (u * 0.8 + v * 0.6 - 150) / 90;
    // (0.8, 0.6) has length 1, so |along| is a true distance in units of 90 sender pixels. The
    // band peaks 150 from the cells' top left and has fallen to 1/e at 90 to either side. It is
    // added, so it lifts black cells too.
    const double band = d.reflection * std::exp(-along * along);
    for (float& l : light) l += static_cast<float>(band * 0.9);
  }
  return light;
}

// The light along the ray from the camera through undistorted picture point
// (x, y).
std::array<float, 3> ray_light(const Scene& s, double x, double y) {
  // Tries what the ray can meet from front to back: curved glass, the display's plane with its
  // bezel, then the wall.
  const Camera& c = s.camera;
  // Left unnormalized, since only the sign of t and the point it leads to are used.
  const Vec dir = c.to_world * Vec{x - c.cx, y - c.cy, c.focal};
  const Vec& o = c.position;
  const Glass& g = s.glass;
  if (g.bulge > 0) {
    // The glass bulges toward the camera: z = -h (1 - a x^2 - b y^2) with
    // a and b half the inverse squares of its half sides.
    const double a = 0.5 * g.bulge / (g.half_width * g.half_width);
    const double b = 0.5 * g.bulge / (g.half_height * g.half_height);
    // Putting the ray o + t * dir into the glass's equation gives qa t^2 + qb t + qc = 0.
    const double qa = a * dir.x * dir.x + b * dir.y * dir.y;
    const double qb = 2 * (a * o.x * dir.x + b * o.y * dir.y) - dir.z;
    const double qc = a * o.x * o.x + b * o.y * o.y - g.bulge - o.z;
    // Stays negative when the ray misses the glass altogether.
    double t = -1;
    // A ray almost parallel to the z axis has no square term, and dividing by it would blow up, so
    // the linear equation is solved instead.
    if (std::abs(qa) < 1e-15) {
      if (qb != 0) t = -qc / qb;
    } else {
      const double disc = qb * qb - 4 * qa * qc;
      if (disc >= 0) {
        const double root = std::sqrt(disc);
        const double t0 = (-qb - root) / (2 * qa), t1 = (-qb + root) / (2 * qa);
        // |qa| is positive, so t0 is the smaller root and the nearer hit; the other serves when t0
        // lies behind the camera.
        t = t0 > 0 ? t0 : t1;
      }
    }
    if (t > 0) {
      const double hx = o.x + t * dir.x, hy = o.y + t * dir.y;
      // The curved surface goes on past the glass's edges, so a hit counts only within them.
      if (std::abs(hx) < g.half_width && std::abs(hy) < g.half_height)
        return picture_light(s, hx + kCentreU, hy + kCentreV);
    }
  }
  if (dir.z > 1e-12) {
    const double t = -o.z / dir.z;
    const double hx = o.x + t * dir.x, hy = o.y + t * dir.y;
    if (std::abs(hx) < g.half_width && std::abs(hy) < g.half_height) {
      // On flat glass the plane is the glass itself. On curved glass a ray gets this far only by
      // missing the surface above.
      if (g.bulge == 0) return picture_light(s, hx + kCentreU, hy + kCentreV);
      // The glass's edge, seen from the side.
      return {0.02f, 0.02f, 0.022f};
    }
    const double bezel = s.display.bezel;
    if (std::abs(hx) < g.half_width + bezel &&
        std::abs(hy) < g.half_height + bezel) {
      // Dark plastic, a little lighter toward its outer edge.
      const double out =
          std::max(std::abs(hx) - g.half_width, std::abs(hy) - g.half_height) /
          bezel;
      const float k = static_cast<float>(0.025 + 0.02 * out);
      return {k, k, static_cast<float>(k * 1.05)};
    }
    const double tw = (s.wall_depth - o.z) / dir.z;
    return room_light(s.room, o.x + tw * dir.x, o.y + tw * dir.y);
  }
  // Looking away from the wall: the ceiling's dim light.
  return scaled(s.room.wall, s.room.light * 0.5);
}

// Runs |work(first, last)| over rows [0, rows) on several threads.
template <typename Work>
void parallel_rows(int rows, Work work) {
  // hardware_concurrency() may return 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int count = static_cast<int>(
      std::min({cores, kMaxThreads, static_cast<unsigned>(std::max(rows, 1))}));
  if (count <= 1) {
    work(0, rows);
    return;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    // Cuts the rows without gaps or overlap even when they do not divide evenly: 10 rows on 4
    // threads give 0-2, 2-5, 5-7 and 7-10, each end excluded.
    const int first = rows * t / count, last = rows * (t + 1) / count;
    // |work| is captured by reference, which holds because all threads are joined before this
    // function returns. The work must write only to its own rows.
    threads.emplace_back([&work, first, last] { work(first, last); });
  }
  for (std::thread& thread : threads) thread.join();
}

Scene make_scene(const Screen& screen, const CameraScene& cs) {
  Scene s;
  s.camera = make_camera(cs);
  s.display = cs.display;
  s.glass = glass_of(cs.display);
  s.screen = screen_light(cs.display, screen);
  s.room = make_room(cs.room, cs.display);
  // Keeps the wall behind the display's plane.
  s.wall_depth = std::max(1.0, cs.room.wall_depth);
  s.supersampling = std::clamp(cs.sensor.supersampling, 1, 4);
  ImagePoint a, b;
  // Measures the picture distance between two points one sender pixel apart. With 4 picture pixels
  // between them and 2 samples a pixel, a sample spans 1/8 sender pixel. If either cannot be
  // projected, the default of 1 stays.
  if (project(s.camera, {0, 0, s.glass.depth(0, 0)}, a) &&
      project(s.camera, {1, 0, s.glass.depth(1, 0)}, b)) {
    const double pixels = std::hypot(b.x - a.x, b.y - a.y);
    if (pixels > 0) s.footprint = 1 / (pixels * s.supersampling);
  }
  return s;
}

// Rows of interleaved red, green and blue. Widening before the product keeps it from overflowing
// an int.
std::size_t offset(const LinearImage& image, int x, int y, int c) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
          static_cast<std::size_t>(x)) *
             3 +
         static_cast<std::size_t>(c);
}
float& at(LinearImage& image, int x, int y, int c) {
  return image.rgb[offset(image, x, y, c)];
}
float at(const LinearImage& image, int x, int y, int c) {
  return image.rgb[offset(image, x, y, c)];
}

// Gaussian blur along rows and columns, in place.
void gaussian_blur(LinearImage& image, double sigma) {
  // Also keeps a sigma of zero out of the division below.
  if (sigma <= 0.05) return;
  // Three sigmas to each side hold nearly all of the bell: sigma 1 gives 7 weights.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (int k = -radius; k <= radius; ++k)
    total += kernel[static_cast<std::size_t>(k + radius)] =
        static_cast<float>(std::exp(-k * k / (2 * sigma * sigma)));
  // Weights that sum to 1 keep the brightness unchanged.
  for (float& w : kernel) w = static_cast<float>(w / total);
  const int w = image.width, h = image.height;
  // A Gaussian in two dimensions splits into one along rows and one along columns. Both run
  // through this code, with |index| saying where element i of a line lies.
  const auto pass = [&](int lines, int length, auto index) {
    parallel_rows(lines, [&](int first, int last) {
      // A copy of the line, because results overwrite the image while neighbours still need the
      // old values.
      std::vector<float> line(static_cast<std::size_t>(length) * 3);
      for (int l = first; l < last; ++l) {
        for (int i = 0; i < length; ++i)
          for (int c = 0; c < 3; ++c)
            line[static_cast<std::size_t>(i * 3 + c)] =
                image.rgb[index(l, i) + static_cast<std::size_t>(c)];
        for (int i = 0; i < length; ++i) {
          float sum[3] = {0, 0, 0};
          for (int k = -radius; k <= radius; ++k) {
            // Past the ends the edge pixel is repeated, so the borders do not darken.
            const auto from =
                static_cast<std::size_t>(std::clamp(i + k, 0, length - 1) * 3);
            const float weight = kernel[static_cast<std::size_t>(k + radius)];
            for (int c = 0; c < 3; ++c)
              sum[c] += weight * line[from + static_cast<std::size_t>(c)];
          }
          for (int c = 0; c < 3; ++c)
            image.rgb[index(l, i) + static_cast<std::size_t>(c)] = sum[c];
        }
      }
    });
  };
  const auto width = static_cast<std::size_t>(w);
  pass(h, w, [&](int row, int i) {
    return (static_cast<std::size_t>(row) * width +
            static_cast<std::size_t>(i)) *
           3;
  });
  pass(w, h, [&](int column, int i) {
    return (static_cast<std::size_t>(i) * width +
            static_cast<std::size_t>(column)) *
           3;
  });
}

// The camera moving while the shutter is open: the mean of the picture
// along a line of |length| pixels at |angle| degrees.
void motion_blur(LinearImage& image, double length, double angle) {
  // A length of at least 0.5 also makes |taps| 2 or more, so taps - 1 below is never zero.
  if (length < 0.5) return;
  const int taps = static_cast<int>(std::ceil(length)) + 1;
  const double ux = std::cos(radians(angle)), uy = std::sin(radians(angle));
  // Each pixel reads neighbours from other rows, which other threads may be overwriting, so the
  // reads go to a copy.
  const LinearImage source = image;
  const int w = image.width, h = image.height;
  parallel_rows(h, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < w; ++x) {
        float sum[3] = {0, 0, 0};
        for (int t = 0; t < taps; ++t) {
          // Spreads the taps evenly about the pixel: a length of 3 gives four, at -1.5, -0.5, 0.5
          // and 1.5.
          const double along =
              length * (t / static_cast<double>(taps - 1) - 0.5);
          const double sx = std::clamp(x + along * ux, 0.0, w - 1.0);
          const double sy = std::clamp(y + along * uy, 0.0, h - 1.0);
          // Stopping one short of the last column leaves room for the right neighbour; at the very
          // edge the fraction becomes 1 and picks that neighbour whole.
          const int x0 = std::min(static_cast<int>(sx), std::max(w - 2, 0));
          const int y0 = std::min(static_cast<int>(sy), std::max(h - 2, 0));
          const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
          const auto fx = static_cast<float>(sx - x0),
                     fy = static_cast<float>(sy - y0);
          for (int c = 0; c < 3; ++c)
            sum[c] += (1 - fy) * ((1 - fx) * at(source, x0, y0, c) +
                                  fx * at(source, x1, y0, c)) +
                      fy * ((1 - fx) * at(source, x0, y1, c) +
                            fx * at(source, x1, y1, c));
        }
        for (int c = 0; c < 3; ++c)
          at(image, x, y, c) = sum[c] / static_cast<float>(taps);
      }
    }
  });
}

// The RGGB site colour at (x, y): 0 red, 1 green, 2 blue.
int bayer_channel(int x, int y) {
  return (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
}

// Index |i| reflected into [0, n): the mosaic's pattern continues.
int reflect(int i, int n) {
  // -1 becomes 1 and n becomes n - 2, which keeps odd and even places apart, so the site found has
  // the colour the missing one would have had. Repeating the edge would give the wrong colour.
  // Meant for one step past the edge, as bayer_round_trip() takes it.
  if (n == 1) return 0;
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// Sharpening overshoots both ends of the range, so the value is clamped before it is narrowed.
std::uint8_t level_of(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

namespace {

// The forward map: display point (u, v) on the glass, through the pinhole
// and the lens, to the picture.
bool place_on_picture(const Camera& camera, const Glass& glass, double u,
                      double v, ImagePoint& point) {
  // Display points count from the cells' top left, the world from their centre.
  const double x = u - kCentreU, y = v - kCentreV;
  return project(camera, {x, y, glass.depth(x, y)}, point);
}

}  // namespace

// |u| and |v| are sender pixels from the cell area's top left. False means the point is not in
// front of the camera; true does not promise that it lies within the picture.
bool project_display_point(const CameraScene& scene, double u, double v,
                           ImagePoint& point) {
  return place_on_picture(make_camera(scene), glass_of(scene.display), u, v,
                          point);
}

CameraTruth camera_truth(const CameraScene& scene) {
  const Camera camera = make_camera(scene);
  const Glass glass = glass_of(scene.display);
  CameraTruth truth;
  bool all = true;
  for (int cell = 0; cell < kScreenCells; ++cell) {
    ImagePoint& p = truth.centres[static_cast<std::size_t>(cell)];
    // Cells are 8 sender pixels wide, so the middle of column 2 is at 2 * 8 + 4 = 20.
    const bool seen =
        place_on_picture(camera, glass, cell % kScreenColumns * 8 + 4.0,
                         cell / kScreenColumns * 8 + 4.0, p);
    all = all && seen && p.x >= 0 && p.y >= 0 && p.x < camera.width &&
          p.y < camera.height;
  }
  // Top left, top right, bottom right, bottom left.
  const double us[4] = {0, kSenderWidth, kSenderWidth, 0};
  const double vs[4] = {0, 0, kSenderHeight, kSenderHeight};
  // The call stands before "&& all" so that each corner is worked out even after an earlier point
  // failed. Corners need only be in front of the camera; the cell centres must lie within the
  // picture.
  for (std::size_t i = 0; i < 4; ++i)
    all =
        place_on_picture(camera, glass, us[i], vs[i], truth.corners[i]) && all;
  truth.inside = all;
  return truth;
}

LinearImage render_light(const Screen& screen, const CameraScene& cs) {
  const Scene s = make_scene(screen, cs);
  LinearImage image;
  image.width = s.camera.width;
  image.height = s.camera.height;
  image.rgb.assign(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height) * 3,
                   0.0f);
  // Samples sit at the middles of an n by n grid in the pixel: for n = 2 at 0.25 and 0.75 each
  // way.
  const int n = s.supersampling;
  const float share = 1.0f / static_cast<float>(n * n);
  parallel_rows(image.height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < image.width; ++x) {
        float sum[3] = {0, 0, 0};
        for (int j = 0; j < n; ++j) {
          for (int i = 0; i < n; ++i) {
            ImagePoint p;
            // A sample past the lens's fold adds nothing but still counts in |share|, so the
            // picture darkens to black there.
            if (!undistort(s.camera, x + (i + 0.5) / n, y + (j + 0.5) / n, p))
              continue;
            const std::array<float, 3> l = ray_light(s, p.x, p.y);
            for (int c = 0; c < 3; ++c)
              sum[c] += l[static_cast<std::size_t>(c)];
          }
        }
        for (int c = 0; c < 3; ++c) at(image, x, y, c) = sum[c] * share;
      }
    }
  });
  return image;
}

void bayer_round_trip(LinearImage& image) {
  const int w = image.width, h = image.height;
  std::vector<float> raw(static_cast<std::size_t>(w) *
                         static_cast<std::size_t>(h));
  const auto index = [w](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
           static_cast<std::size_t>(x);
  };
  // Keeps one colour a pixel, as a sensor behind a mosaic of filters does. The kept values go to
  // their own buffer, since the image is overwritten while neighbouring sites are still being
  // read.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw[index(x, y)] = at(image, x, y, bayer_channel(x, y));
  const auto site = [&](int x, int y) {
    return raw[index(reflect(x, w), reflect(y, h))];
  };
  parallel_rows(h, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < w; ++x) {
        // Around a red site the four nearest neighbours are green and the four diagonal ones blue;
        // around a blue site the diagonals are red. Each missing colour is the mean of the
        // neighbours that have it.
        const int own = bayer_channel(x, y);
        const float self = site(x, y);
        const float cross = (site(x - 1, y) + site(x + 1, y) + site(x, y - 1) +
                             site(x, y + 1)) /
                            4;
        const float diagonal = (site(x - 1, y - 1) + site(x + 1, y - 1) +
                                site(x - 1, y + 1) + site(x + 1, y + 1)) /
                               4;
        // A green site has red on two sides and blue on the other two, and which pair lies in its
        // row depends on the row.
        const float across = (site(x - 1, y) + site(x + 1, y)) / 2;
        const float down = (site(x, y - 1) + site(x, y + 1)) / 2;
        float r, g, b;
        if (own == 0) {
          r = self, g = cross, b = diagonal;
        } else if (own == 2) {
          r = diagonal, g = cross, b = self;
        } else if (y % 2 == 0) {  // green on a red row
          r = across, g = self, b = down;
        } else {  // green on a blue row
          r = down, g = self, b = across;
        }
        at(image, x, y, 0) = r;
        at(image, x, y, 1) = g;
        at(image, x, y, 2) = b;
      }
    }
  });
}

// The order follows the light: lens and movement blur come before noise, so the noise stays sharp,
// and the curve and sharpening come last, as in a camera's own processing.
SimulatedFrame camera_frame(const Screen& screen, const CameraScene& scene,
                            unsigned noise_variant) {
  LinearImage image = render_light(screen, scene);
  const SensorModel& sensor = scene.sensor;
  gaussian_blur(image, sensor.blur);
  motion_blur(image, sensor.motion_length, sensor.motion_angle);
  const Camera camera = make_camera(scene);
  const int w = image.width, h = image.height;
  // Exposure is in stops: 1 doubles the light and -1.4 leaves about 0.38 of it.
  const double exposure = std::pow(2.0, sensor.exposure);
  // Veiling glare: a share of all the light through the lens, everywhere.
  double haze[3] = {0, 0, 0};
  if (sensor.flare > 0) {
    // Summed before the loop below changes the image in place; i % 3 is the colour, as the colours
    // are interleaved.
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
      haze[i % 3] += image.rgb[i];
    for (double& h : haze)
      h *= sensor.flare /
           static_cast<double>(std::max<std::size_t>(1, image.rgb.size() / 3));
  }
  // Each colour gives the share k to each of the other two. With k = 0.1 pure green light of 1
  // reads 0.1, 0.8, 0.1, while grey stays as it is. At the limit of 1/3 all three become the mean.
  const double k = std::clamp(sensor.crosstalk, 0.0, 1.0 / 3);
  // Light to the sensor: glare, the colour filters' overlap, falloff,
  // exposure, shot and read noise, clipped at full scale.
  parallel_rows(h, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      // One generator a row, seeded from the variant and the row, so the noise does not depend on
      // how the rows are split among threads.
      Draws draws{
          mix(noise_variant * 0x100000001ull + static_cast<std::uint64_t>(y))};
      const double dy = y + 0.5 - camera.cy;
      for (int x = 0; x < w; ++x) {
        const double dx = x + 0.5 - camera.cx;
        // The squared cosine of the angle off the axis. Its square gives the fourth-power falloff:
        // at 30 degrees and full vignetting 0.75^2 = 0.5625 of the light is left.
        const double cos2 = camera.focal * camera.focal /
                            (camera.focal * camera.focal + dx * dx + dy * dy);
        const double gain =
            exposure * (1 - sensor.vignetting * (1 - cos2 * cos2));
        double light[3];
        // All three colours are read before any is written back, because the overlap needs their
        // old values.
        for (int c = 0; c < 3; ++c) light[c] = at(image, x, y, c) + haze[c];
        const double all = light[0] + light[1] + light[2];
        for (int c = 0; c < 3; ++c) {
          // Under the mosaic a pixel measures its own colour only; bayer_round_trip() replaces the
          // other two.
          if (sensor.bayer && c != bayer_channel(x, y)) continue;
          double v = ((1 - 3 * k) * light[c] + k * all) * gain;
          // Shot noise grows with the root of the light: at full scale a full well of 10000 gives
          // a deviation of 0.01, and one of 400 gives 0.05. Zero turns it off, as noise_free()
          // relies on.
          if (sensor.full_well > 0)
            v +=
                draws.normal() * std::sqrt(std::max(v, 0.0) / sensor.full_well);
          if (sensor.read_noise > 0) v += draws.normal() * sensor.read_noise;
          at(image, x, y, c) = static_cast<float>(std::clamp(v, 0.0, 1.0));
        }
      }
    }
  });
  if (sensor.bayer) bayer_round_trip(image);
  // White balance, then the output curve.
  const double gains[3] = {sensor.gain_red, sensor.gain_green,
                           sensor.gain_blue};
  const double inverse_gamma = 1 / std::max(sensor.gamma, 0.1);
  constexpr int kCurve = 4096;
  // 4097 entries, because a value of exactly 1 rounds to index 4096.
  std::vector<float> curve(kCurve + 1);
  for (int i = 0; i <= kCurve; ++i)
    curve[static_cast<std::size_t>(i)] = static_cast<float>(
        255 * std::pow(i / static_cast<double>(kCurve), inverse_gamma));
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    // Gains above 1 push values past full scale again; the clamp burns them out and keeps the
    // index within the table.
    const double v = std::clamp(image.rgb[i] * gains[i % 3], 0.0, 1.0);
    image.rgb[i] = curve[static_cast<std::size_t>(std::lround(v * kCurve))];
  }
  if (sensor.sharpening > 0) {
    // Adds back the difference from a blurred copy. This works on the curved 0 to 255 values,
    // which may leave that range until level_of() clips them.
    LinearImage soft = image;
    gaussian_blur(soft, 1.0);
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
      image.rgb[i] +=
          static_cast<float>(sensor.sharpening) * (image.rgb[i] - soft.rgb[i]);
  }
  SimulatedFrame frame;
  frame.width = w;
  frame.height = h;
  frame.pixels.resize(image.rgb.size());
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    // Stored blue first, the order that the recording's bgr24 input expects.
    frame.pixels[i] = level_of(image.rgb[i + 2]);
    frame.pixels[i + 1] = level_of(image.rgb[i + 1]);
    frame.pixels[i + 2] = level_of(image.rgb[i]);
  }
  return frame;
}

namespace {

// Parts of the picture's width (and height) the screen moves when the
// camera turns by |degrees|.
double aim_per_turn(const CameraPose& pose, double degrees) {
  // The aim is in picture widths, and the width over the focal length is twice the tangent of half
  // the angle of view. At 60 degrees a turn of 1 degree moves the screen 0.0151 of the width, 29
  // pixels of 1920.
  return std::tan(radians(degrees)) /
         (2 * std::tan(radians(std::clamp(pose.fov, 1.0, 170.0)) / 2));
}

}  // namespace

CameraPose shaken_pose(const CameraPose& pose, double degrees,
                       unsigned variant) {
  Draws draws{mix(variant * 0x51ED27ull + 5)};
  // Even between -degrees and +degrees, so 0 leaves the pose unchanged. Each call takes the next
  // draw, so reordering the lines below would change the poses of all variants.
  const auto shake = [&] { return degrees * (2 * draws.uniform() - 1); };
  CameraPose out = pose;
  out.yaw += shake();
  out.pitch += shake();
  out.roll += shake();
  out.aim_x += aim_per_turn(pose, shake());
  out.aim_y += aim_per_turn(pose, shake());
  return out;
}

CameraPose handheld_pose(const CameraPose& pose, const HandheldPath& path,
                         int frame, int fps, unsigned variant) {
  // The pose follows from the frame number alone, without the frames before it.
  const double t = frame / static_cast<double>(std::max(fps, 1));
  const double period = std::max(path.period, 0.1);
  // Seeded without the frame number: each frame of a recording finds the same phases and so lies
  // on the same smooth curve.
  Draws phases{mix(variant * 0x9E37ull + 11)};
  const auto drift = [&] {
    // Each call takes the next two phases, which gives each axis a curve of its own.
    const double a = 2 * kPi * phases.uniform(), b = 2 * kPi * phases.uniform();
    // The weights add up to 1, so the drift never exceeds path.drift. A period of 4 s is joined by
    // one of 1.48 s, which keeps the movement from looking like a plain swing.
    return path.drift * (0.65 * std::sin(2 * kPi * t / period + a) +
                         0.35 * std::sin(2 * kPi * t / (0.37 * period) + b));
  };
  // Seeded with the frame number too, so the tremor is unrelated from one frame to the next.
  Draws tremor{
      mix(variant * 0x7F4Aull + static_cast<std::uint64_t>(frame) * 977 + 3)};
  const auto jitter = [&] { return path.jitter * tremor.normal(); };
  CameraPose out = pose;
  // The two operands may be evaluated in either order. That does no harm, because drift() and
  // jitter() draw from separate generators.
  out.yaw += drift() + jitter();
  out.pitch += drift() + jitter();
  out.roll += 0.5 * drift() + jitter();
  out.aim_x += aim_per_turn(pose, drift() + jitter());
  out.aim_y += aim_per_turn(pose, drift() + jitter());
  return out;
}

namespace {

// How a still chain's camera moves when the same hand films the screen
// with it: a calmer drift and tremor than a phone walked about.
constexpr HandheldPath kFilmingHand = {0.5, 0.06, 4};

// The chains' parameters: the base scene is a 1920 x 1080 camera at 60
// degrees looking straight at an LCD. The tripods film standing still.
std::vector<CameraPreset> preset_table() {
  std::vector<CameraPreset> table;
  // The room's variant is the place in the table, counted from 1. A preset inserted in the middle
  // would therefore move those after it into other rooms; one added at the end changes none.
  const auto add = [&](const char* name, auto configure) {
    CameraPreset p;
    p.name = name;
    // Each chain in a room of its own.
    p.scene.room.variant = static_cast<unsigned>(table.size() + 1);
    configure(p);
    table.push_back(p);
  };
  add("tripod_straight", [](CameraPreset& p) {
    p.scene.pose.fill = 0.45;
    p.scene.sensor.full_well = 12000;
    p.jpeg_quality = 95;
    // All shots share one pose and differ in their noise alone.
    p.shot_shake = 0;
  });
  add("tripod_keystone", [](CameraPreset& p) {
    p.scene.pose.yaw = 6;
    p.scene.pose.pitch = 4;
    p.scene.pose.k1 = -0.03;
    p.scene.pose.fill = 0.45;
    p.jpeg_quality = 95;
    p.shot_shake = 0.1;
  });
  add("phone_still_12mp", [](CameraPreset& p) {
    p.scene.width = 4032;
    p.scene.height = 3024;
    p.scene.display.lcd_pixels_per_sender = 2.5;
    p.scene.display.stripe_strength = 0.9;
    p.scene.display.reflection = 0.08;
    p.scene.pose = {2, -3, 1, 0, 0, 66, 0.5, -0.02};
    p.scene.sensor.blur = 1.1;
    p.scene.sensor.gain_red = 1.18;
    p.scene.sensor.gain_blue = 0.8;
    p.scene.sensor.sharpening = 0.7;
    p.scene.sensor.crosstalk = 0.12;
    p.scene.sensor.flare = 0.03;
    p.scene.sensor.full_well = 5000;
    p.jpeg_quality = 90;
    // Filmed, it records 4K UHD across the sensor's width.
    p.video_width = 3840;
    // Angle of view and fill are measured across the width, so the 16:9 video frames the screen as
    // the 4:3 still does and loses only the top and bottom.
    p.video_height = 2160;
    p.path = kFilmingHand;
  });
  add("crt_television", [](CameraPreset& p) {
    // The kind selects scan lines and grille in picture_light(), and lets the curvature take
    // effect in glass_of().
    p.scene.display.kind = DisplayKind::kCrt;
    p.scene.display.gamma = 2.5;
    p.scene.display.curvature = 16;
    p.scene.display.bezel = 40;
    p.scene.pose.fill = 0.45;
    p.scene.sensor.blur = 0.9;
    p.jpeg_quality = 92;
    p.path = kFilmingHand;
  });
  add("webcam_720p", [](CameraPreset& p) {
    p.scene.width = 1280;
    p.scene.height = 720;
    p.scene.pose = {10, 0, 0, 0, 0, 70, 0.5, -0.05};
    p.scene.sensor.blur = 1.0;
    p.scene.sensor.full_well = 1500;
    p.scene.sensor.read_noise = 0.008;
    p.scene.sensor.vignetting = 0.8;
    // About 1.32 times the light, which partly makes up for the strong falloff set above.
    p.scene.sensor.exposure = 0.4;
    p.scene.sensor.crosstalk = 0.15;
    p.scene.sensor.flare = 0.04;
    p.video = true;
    p.crf = 23;
    p.path = {0.3, 0.05, 5};
  });
  add("wide_lens", [](CameraPreset& p) {
    p.scene.pose = {0, 0, 0, 0, 0, 78, 0.5, -0.10};
    p.scene.sensor.blur = 0.8;
    p.path = kFilmingHand;
  });
  add("telephoto", [](CameraPreset& p) {
    p.scene.pose = {-10, 6, 0, 0, 0, 22, 0.48, 0.08};
    p.scene.sensor.blur = 0.9;
    p.path = kFilmingHand;
  });
  add("dim_room", [](CameraPreset& p) {
    p.scene.display.gamma = 2.6;
    p.scene.room.light = 0.12;
    p.scene.pose.fill = 0.45;
    // Cuts the light to 0.38, so that with the small full well below the noise weighs heavily
    // against the signal.
    p.scene.sensor.exposure = -1.4;
    p.scene.sensor.crosstalk = 0.1;
    p.scene.sensor.full_well = 400;
    p.scene.sensor.read_noise = 0.012;
    p.jpeg_quality = 90;
    p.path = kFilmingHand;
  });
  add("phone_video_1080p", [](CameraPreset& p) {
    p.scene.pose = {-12, 8, 3, 0, 0, 64, 0.5, -0.02};
    p.scene.sensor.motion_length = 3;
    p.scene.sensor.motion_angle = 20;
    p.scene.sensor.sharpening = 0.4;
    p.scene.sensor.crosstalk = 0.1;
    p.scene.sensor.flare = 0.02;
    p.video = true;
    p.crf = 23;
    p.path = {0.8, 0.08, 3};
  });
  add("handheld_hard", [](CameraPreset& p) {
    p.scene.display.kind = DisplayKind::kCrt;
    p.scene.display.gamma = 2.5;
    p.scene.display.grille_strength = 0.7;
    p.scene.display.grille_pitch = 0.9;
    p.scene.display.bezel = 40;
    p.scene.pose = {15, 10, 5, 0, 0, 70, 0.5, -0.08};
    p.scene.sensor.motion_length = 2;
    p.scene.sensor.motion_angle = 70;
    p.scene.sensor.full_well = 2500;
    // Red is raised to more than twice blue's gain, a strong warm cast.
    p.scene.sensor.gain_red = 1.5;
    p.scene.sensor.gain_green = 0.9;
    p.scene.sensor.gain_blue = 0.7;
    p.scene.sensor.crosstalk = 0.2;
    p.scene.sensor.flare = 0.08;
    p.video = true;
    p.crf = 28;
    p.path = {1.0, 0.12, 2.5};
  });
  return table;
}

}  // namespace

std::vector<CameraPreset> camera_presets() { return preset_table(); }

// Leaves |preset| untouched when no name matches.
bool find_camera_preset(const std::string& name, CameraPreset& preset) {
  for (const CameraPreset& p : preset_table()) {
    if (p.name == name) {
      preset = p;
      return true;
    }
  }
  return false;
}

// Zero switches off both noise branches in camera_frame(), whose result then no longer depends on
// its noise variant. Works on a copy, so the caller's scene keeps its noise.
CameraScene noise_free(CameraScene scene) {
  scene.sensor.full_well = 0;
  scene.sensor.read_noise = 0;
  return scene;
}
