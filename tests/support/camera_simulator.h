#ifndef SCANTAPE_TESTS_SUPPORT_CAMERA_SIMULATOR_H_
#define SCANTAPE_TESTS_SUPPORT_CAMERA_SIMULATOR_H_

// Pictures of the sender's screen as a camera takes them: the screen shown
// on an LCD (sub-pixel stripes) or a CRT (scanlines, aperture grille, curved
// glass) in a bezel, in a room (walls, posters, a bright window, a green
// plant), seen through a pinhole camera at any pose with one radial lens
// term, then blurred, shaken, vignetted, exposed, sampled by a Bayer sensor
// with shot and read noise, demosaiced, white balanced and gamma encoded.
//
// Every picture is rendered by inverse mapping: each output pixel's samples
// are undistorted, unprojected onto the display and the room, and shaded
// there. The ground truth of where each cell falls is the forward map of the
// same model, so rendering and truth agree to a small part of a pixel.
//
// Display coordinates are sender pixels: the cell area spans (0, 0) to
// (320, 200), cell (column c, row r) centred at (8c + 4, 8r + 4). Image
// coordinates are output pixels: pixel (i, j) covers [i, i + 1) x [j, j + 1).

#include <array>
#include <string>
#include <vector>

#include "tests/support/capture_painter.h"
#include "tests/support/grabber_simulator.h"

// The largest picture rendered, either way.
constexpr int kCameraMaxSide = 8192;

enum class DisplayKind { kLcd, kCrt };

// The display showing the sender's picture (cells and border).
struct DisplayModel {
  DisplayKind kind = DisplayKind::kLcd;
  // Sender pixels of border shown around the cell area on each side.
  double border_x = 32;
  double border_y = 36;
  // Width of the bezel around the picture, in sender pixels.
  double bezel = 26;
  // The display's gamma: light = black_level + (level / 255) ^ gamma.
  double gamma = 2.2;
  // Light of a black pixel, as a part of full white.
  double black_level = 0.015;
  // Light of full white, before the camera's exposure.
  double brightness = 0.8;
  // LCD: panel pixels a sender pixel, and how strongly the red, green and
  // blue sub-pixel columns show (0 none, 1 black between stripes).
  double lcd_pixels_per_sender = 3;
  double stripe_strength = 0.8;
  // CRT: depth of the dark gap between scanlines (0-1), one line a sender
  // row; aperture grille strength (0-1) and pitch in sender pixels; bulge
  // of the glass toward the camera at its centre, in sender pixels.
  double scanline_strength = 0.55;
  double grille_strength = 0.5;
  double grille_pitch = 1.1;
  double curvature = 14;
  // A faint bright gradient over the glass, as a window's reflection
  // (0 none, about 0.1 plainly seen).
  double reflection = 0;
};

// The room behind the display, made from |variant|: the wall's colour and
// light, and where posters, a window and a green plant hang. The wall is
// |wall_depth| sender pixels behind the display.
struct RoomModel {
  unsigned variant = 1;
  double wall_depth = 220;
  // Light in the room (the wall's brightness), as a part of full white.
  double light = 0.35;
  bool window = true;
  bool plant = true;
  int posters = 2;
};

// Where the camera stands and how it looks, in degrees.
struct CameraPose {
  // The camera moved around the display's centre: yaw about the vertical
  // axis, pitch about the horizontal one, giving keystone.
  double yaw = 0;
  double pitch = 0;
  // Rotation about the optical axis, any of 0-360: the screen appears
  // turned by |roll| clockwise in the picture.
  double roll = 0;
  // Aim off the display's centre: the screen moves right and down by these
  // parts of the picture's width and height (seen head-on).
  double aim_x = 0;
  double aim_y = 0;
  // Horizontal field of view.
  double fov = 60;
  // The distance, given as the part of the picture's width the cell area
  // spans when seen head-on.
  double fill = 0.45;
  // Radial lens term about the picture's centre, with the radius counted
  // in half-diagonals: barrel below 0, pincushion above.
  double k1 = 0;
};

// The optics and the sensor.
struct SensorModel {
  // Lens blur, a Gaussian of |blur| output pixels.
  double blur = 0.7;
  // Motion blur: a line of |motion_length| pixels at |motion_angle|
  // degrees (0 along rows).
  double motion_length = 0;
  double motion_angle = 0;
  // Veiling glare: this share of the picture's mean light added everywhere,
  // lifting blacks and paling colours, as a bright room in the lens does.
  double flare = 0;
  // Overlap of the colour filters: each channel sees this share of every
  // channel's light (0-1/3) besides its own, paling saturated colours.
  double crosstalk = 0.05;
  // Vignetting: 0 none, 1 the full cos^4 falloff of the field angle.
  double vignetting = 0.4;
  // Exposure in stops (EV) over the scene's light.
  double exposure = 0;
  // Shot noise: electrons at full scale (fewer: noisier); 0 for none.
  double full_well = 6000;
  // Read noise, as a part of full scale.
  double read_noise = 0.003;
  // RGGB mosaic and bilinear demosaicing; off, every pixel sees all three.
  bool bayer = true;
  // White balance gains on red, green and blue after the sensor.
  double gain_red = 1;
  double gain_green = 1;
  double gain_blue = 1;
  // Output gamma (levels = 255 * light ^ (1 / gamma)).
  double gamma = 2.2;
  // Unsharp masking amount (0 none, 1 strong).
  double sharpening = 0;
  // Samples per output pixel along each axis, to antialias the display.
  int supersampling = 2;
};

// A whole camera setup.
struct CameraScene {
  DisplayModel display;
  RoomModel room;
  CameraPose pose;
  SensorModel sensor;
  int width = 1920;
  int height = 1080;
};

// A point in the picture, in output pixels.
struct ImagePoint {
  double x = 0;
  double y = 0;
};

// Where the screen falls in one picture.
struct CameraTruth {
  // The centre of cell (column c, row r) at [r * 40 + c].
  std::array<ImagePoint, kScreenCells> centres;
  // The cell area's corners, display (0, 0), (320, 0), (320, 200), (0, 200):
  // top left, top right, bottom right, bottom left of the sender's screen.
  std::array<ImagePoint, 4> corners;
  // Every cell centre lies inside the picture.
  bool inside = false;
};

// A picture in linear light: red, green, blue floats a pixel, 0-1 full
// scale, top row first.
struct LinearImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

// Where display point (|u|, |v|) (sender pixels) falls in the picture, by
// the forward model that rendering inverts; false when it is behind the
// camera.
bool project_display_point(const CameraScene& scene, double u, double v,
                           ImagePoint& point);

// Where every cell of |scene| falls.
CameraTruth camera_truth(const CameraScene& scene);

// The scene's light reaching each output pixel through the lens, before the
// sensor (no blur, noise or mosaic): the supersampled render.
LinearImage render_light(const Screen& screen, const CameraScene& scene);

// The RGGB mosaic of |image| (each pixel keeps one channel), demosaiced
// back by bilinear interpolation.
void bayer_round_trip(LinearImage& image);

// The whole chain: |screen| shown on the scene's display and taken by its
// camera, with noise from |noise_variant|. Sizes are clamped to 1 ..
// kCameraMaxSide. A JPEG still of it is jpeg_file() (picture_files.h), or
// jpeg_round_trip() in memory; a recording, make_camera_recording()
// (camera_recording.h).
SimulatedFrame camera_frame(const Screen& screen, const CameraScene& scene,
                            unsigned noise_variant);

// |pose| moved by hand between shots: every angle by up to |degrees| and
// the aim by a like amount, the same for the same |variant|.
CameraPose shaken_pose(const CameraPose& pose, double degrees,
                       unsigned variant);

// How a handheld camera moves during a recording: a smooth drift of up to
// |drift| degrees (and a like part of the aim) over |period| seconds, with
// |jitter| degrees of tremor each frame.
struct HandheldPath {
  double drift = 0;
  double jitter = 0;
  double period = 4;
};

// The pose of video frame |frame| at |fps| on |path| from |pose|, the same
// for the same |variant|.
CameraPose handheld_pose(const CameraPose& pose, const HandheldPath& path,
                         int frame, int fps, unsigned variant);

// A named camera chain: the scene, and how its pictures are kept.
struct CameraPreset {
  std::string name;
  CameraScene scene;
  // Stills: JPEG quality, and how far the hand moves between shots.
  int jpeg_quality = 95;
  double shot_shake = 0.25;
  // Video: H.264 at |crf|, 30 fps, on |path|. A still chain is not one,
  // but these say how its camera films: on a tripod (no path) or by hand.
  bool video = false;
  int crf = 23;
  HandheldPath path;
  // The picture size the camera films at, when it is not the still's (a
  // phone films 16:9 across its sensor's width); 0 for the same.
  int video_width = 0;
  int video_height = 0;
};

// The ten chains: tripod_straight, tripod_keystone, phone_still_12mp,
// crt_television, webcam_720p, wide_lens, telephoto, dim_room,
// phone_video_1080p, handheld_hard.
std::vector<CameraPreset> camera_presets();

// The preset named |name| into |preset|; false when there is none.
bool find_camera_preset(const std::string& name, CameraPreset& preset);

// |scene| without sensor noise, for checks that want the model alone.
CameraScene noise_free(CameraScene scene);

#endif  // SCANTAPE_TESTS_SUPPORT_CAMERA_SIMULATOR_H_
