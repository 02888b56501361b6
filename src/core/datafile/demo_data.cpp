/*
 * Renders pictures of a fixed scene (a box with a ball on top and a peg, standing on a round
 * stage) by casting one parallel ray per pixel, and writes a set of them as a data file.
 * RenderDemoView builds a camera from tilt and stage angle, and traces and lights each pixel
 * through Trace, MaterialAt and Shade. It then samples again the pixels whose key differs from a
 * neighbour's, and adds vignetting and hash-based noise. DemoShots lists the (tilt, angle) pairs,
 * DemoHeader fills the header from the same options, and CheckDemoOptions guards both. DemoJob
 * uses them in order: Start checks and creates the writer, and each Step renders, encodes and adds
 * one image until a last Step closes the file.
 */
#include "core/datafile/demo_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "core/imaging/codecs.h"
#include "core/platform/text_encoding.h"

namespace {

// ---- a tiny ray tracer over a fixed scene --------------------------------

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Normalize(Vec a) {
  double n = std::sqrt(Dot(a, a));
  // A zero vector is returned unchanged, so there is no division by zero.
  return n > 0 ? a * (1.0 / n) : a;
}
// Turns about the z axis by the angle whose cosine and sine are given, counter-clockwise seen from
// above for positive s.
Vec RotateZ(Vec a, double c, double s) {
  return {a.x * c - a.y * s, a.x * s + a.y * c, a.z};
}

constexpr double kPi = 3.14159265358979323846;
// Marks "no hit": Hit.t starts here and each intersection test accepts only smaller distances.
constexpr double kInf = 1e30;

// Scene, in the stage's own frame (z up, the stage top at z = 0).
constexpr double kStageRadius = 3.2;
constexpr double kStageBottom = -0.35;
constexpr double kBoxX = 0.9, kBoxY = 0.6, kBoxZ = 1.1;
constexpr Vec kSphere{0.45, 0.25, kBoxZ + 0.32};
constexpr double kSphereR = 0.32;
constexpr double kPegX = -1.75, kPegY = 1.05, kPegR = 0.28, kPegZ = 0.8;

// These values also feed the key in Shade as id * 64; a face code of at most 26 keeps face * 2 + 1
// at 53 or less, so keys of different ids never collide.
enum Id { kBackground, kStageTop, kStageSide, kBox, kBall, kPeg };

// Nearest intersection so far: each Hit function overwrites it only with a nearer t, so the tests
// can run in any order.
struct Hit {
  double t = kInf;
  Vec n;
  Vec p;
  Id id = kBackground;
};

// Slab test: per axis, the ray's entry and exit distances; the latest entry and earliest exit
// bound the hit. From (0,0,5) along (0,0,-1), z gives t1 = 5 and t2 = 3.9, swapped to 3.9 with s =
// 1, so the hit is the top with normal (0,0,1).
void HitBox(Vec o, Vec d, Hit& hit) {
  const double lo[3] = {-kBoxX, -kBoxY, 0.0};
  const double hi[3] = {kBoxX, kBoxY, kBoxZ};
  const double od[3] = {o.x, o.y, o.z};
  const double dd[3] = {d.x, d.y, d.z};
  double tNear = -kInf, tFar = kInf;
  int axis = -1;
  double sign = 0;
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this slab misses unless its origin lies between the slab's planes.
    if (std::fabs(dd[i]) < 1e-12) {
      if (od[i] < lo[i] || od[i] > hi[i]) return;
      continue;
    }
    double t1 = (lo[i] - od[i]) / dd[i];
    double t2 = (hi[i] - od[i]) / dd[i];
    double s = -1;
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1;
    }
    if (t1 > tNear) {
      tNear = t1;
      axis = i;
      sign = s;
    }
    tFar = std::min(tFar, t2);
  }
  // A tNear at or behind the origin is refused, so a ray starting inside the box reports nothing.
  if (tNear > tFar || tNear <= 1e-9 || tNear >= hit.t || axis < 0) return;
  hit.t = tNear;
  hit.n = {axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
  hit.p = o + d * tNear;
  hit.id = kBox;
}

// Assumes d has unit length, so the quadratic's leading term is 1 and only the nearer root is
// tried.
void HitSphere(Vec o, Vec d, Hit& hit) {
  Vec oc = o - kSphere;
  double b = Dot(oc, d);
  double c = Dot(oc, oc) - kSphereR * kSphereR;
  double disc = b * b - c;
  if (disc < 0) return;
  double t = -b - std::sqrt(disc);
  if (t <= 1e-9 || t >= hit.t) return;
  hit.t = t;
  hit.p = o + d * t;
  hit.n = Normalize(hit.p - kSphere);
  hit.id = kBall;
}

// A vertical cylinder about (cx, cy) from z0 to z1 with a top cap.
void HitCylinder(Vec o, Vec d, double cx, double cy, double r, double z0, double z1, Id side,
                 Id top, Hit& hit) {
  // Side: a quadratic in x and y only, using its nearer root, kept when the hit's z lies between
  // z0 and z1; then the top cap plane z = z1 within the radius. No bottom cap is tested.
  double ox = o.x - cx, oy = o.y - cy;
  double a = d.x * d.x + d.y * d.y;
  if (a > 1e-12) {
    double b = ox * d.x + oy * d.y;
    double c = ox * ox + oy * oy - r * r;
    double disc = b * b - a * c;
    if (disc >= 0) {
      double t = (-b - std::sqrt(disc)) / a;
      double z = o.z + d.z * t;
      if (t > 1e-9 && t < hit.t && z >= z0 && z <= z1) {
        hit.t = t;
        hit.p = o + d * t;
        hit.n = Normalize({hit.p.x - cx, hit.p.y - cy, 0});
        hit.id = side;
      }
    }
  }
  if (std::fabs(d.z) > 1e-12) {
    double t = (z1 - o.z) / d.z;
    Vec p = o + d * t;
    double px = p.x - cx, py = p.y - cy;
    if (t > 1e-9 && t < hit.t && px * px + py * py <= r * r) {
      hit.t = t;
      hit.p = p;
      // The cap's normal faces the incoming ray.
      hit.n = {0, 0, d.z < 0 ? 1.0 : -1.0};
      hit.id = top;
    }
  }
}

Hit Trace(Vec o, Vec d) {
  Hit hit;
  // The stage is a cylinder from kStageBottom up to 0, so its cap is the stage top at z = 0.
  HitCylinder(o, d, 0, 0, kStageRadius, kStageBottom, 0.0, kStageSide, kStageTop, hit);
  HitBox(o, d, hit);
  HitSphere(o, d, hit);
  HitCylinder(o, d, kPegX, kPegY, kPegR, 0.0, kPegZ, kPeg, kPeg, hit);
  return hit;
}

// The stage is left out, so it casts no shadow; any hit at all, not only the nearest, means
// shadow.
bool InShadow(Vec p, Vec l) {
  Hit hit;
  HitBox(p, l, hit);
  HitSphere(p, l, hit);
  HitCylinder(p, l, kPegX, kPegY, kPegR, 0.0, kPegZ, kPeg, kPeg, hit);
  return hit.t < kInf;
}

// Coverage of a mark from its signed distance (negative inside), softened
// over one pixel's footprint.
double Coverage(double signedDistance, double pixel) {
  // With pixel = 0.01, distance -0.005 gives 1, 0 gives 0.5 and 0.005 gives 0.
  return std::clamp(0.5 - signedDistance / pixel, 0.0, 1.0);
}

// Signed distance to the arrow on the box top (pointing to +y).
double ArrowDistance(double x, double y) {
  // Shaft: a rectangle; head: a triangle; both convex, so the distance is the
  // largest of the edge distances.
  double shaft = std::max(std::fabs(x) - 0.1, std::fabs(y + 0.15) - 0.3);
  // Head vertices in counter-clockwise order; the first edge's normal (0, -0.64) points down, away
  // from the triangle.
  const double hx[3] = {-0.32, 0.32, 0.0}, hy[3] = {0.12, 0.12, 0.5};
  double head = -kInf;
  for (int i = 0; i < 3; ++i) {
    double ax = hx[i], ay = hy[i], bx = hx[(i + 1) % 3], by = hy[(i + 1) % 3];
    double nx = by - ay, ny = -(bx - ax);
    double len = std::sqrt(nx * nx + ny * ny);
    // Outward normal of a counter-clockwise triangle.
    head = std::max(head, ((x - ax) * nx + (y - ay) * ny) / len);
  }
  // The minimum of two convex distances gives the union of shaft and head.
  return std::min(shaft, head);
}

Vec Mix(Vec a, Vec b, double t) {
  return a * (1 - t) + b * t;
}

struct Material {
  Vec albedo;
  double ks, shininess;
};

// pixel is world units per pixel, so marks drawn by Coverage blur over one pixel at any picture
// size.
Material MaterialAt(const Hit& h, double pixel) {
  switch (h.id) {
    case kBox: {
      // The box's normals are axis unit vectors, so each face is told apart by one component.
      if (h.n.z > 0.5) {
        Vec c{232, 230, 222};
        double ink = Coverage(ArrowDistance(h.p.x, h.p.y), pixel);
        double dot = std::hypot(h.p.x + 0.6, h.p.y + 0.32) - 0.09;
        ink = std::max(ink, Coverage(dot, pixel));
        return {Mix(c, {28, 28, 32}, ink), 0.25, 40};
      }
      if (h.n.x > 0.5) return {{205, 52, 44}, 0.3, 40};   // red
      if (h.n.x < -0.5) return {{52, 165, 70}, 0.3, 40};  // green
      if (h.n.y > 0.5) return {{48, 92, 205}, 0.3, 40};   // blue
      return {{226, 190, 44}, 0.3, 40};                   // yellow
    }
    case kBall:
      return {{222, 168, 62}, 0.9, 90};
    case kPeg: {
      Vec c{64, 172, 184};
      if (h.n.z > 0.5) c = {120, 205, 212};
      return {c, 0.45, 60};
    }
    case kStageSide:
      return {{92, 94, 98}, 0.2, 30};
    case kStageTop: {
      Vec c{150, 154, 160};
      double r = std::hypot(h.p.x, h.p.y);
      // Engraved rings.
      double ring = std::min(std::fabs(r - 1.95), std::fabs(r - 2.65)) - 0.018;
      double ink = Coverage(ring, pixel);
      // Angle ticks every 10 degrees, longer every 30, a red one at 0 (+y).
      double deg = std::atan2(h.p.x, h.p.y) * 180.0 / kPi;  // 0 at +y, clockwise
      if (deg < 0) deg += 360.0;
      // At 357 degrees, lround(35.7) = 36 wraps to tick 0, and the arc 357 becomes 3 below.
      int nearest = int(std::lround(deg / 10.0)) % 36;
      double arc = std::fabs(deg - nearest * 10.0);
      if (arc > 180) arc = 360 - arc;
      // Arc length from the tick's centre line less its half-width; every third tick (30 degrees)
      // is wider and starts further in.
      double across = r * arc * kPi / 180.0 - (nearest % 3 == 0 ? 0.03 : 0.018);
      double inner = nearest % 3 == 0 ? 2.75 : 2.9;
      double along = std::max(inner - r, r - 3.12);
      double tick = Coverage(std::max(across, along), pixel);
      Vec tickColour = nearest == 0 ? Vec{200, 40, 36} : Vec{40, 42, 46};
      c = Mix(c, {52, 54, 58}, ink);
      c = Mix(c, tickColour, tick);
      return {c, 0.12, 20};
    }
    default:
      return {{0, 0, 0}, 0, 1};
  }
}

struct Camera {
  Vec right, up, back;  // image right, image up, towards the camera
  Vec target;
  double scale;       // world units per pixel
  double cosA, sinA;  // stage angle, world to stage frame
};

// Colour of one ray in the stage's frame, components 0..255 (not clamped),
// and a key that changes across silhouettes and shadow edges.
Vec Shade(Vec o, Vec d, Vec lightDir, double pixel, double bgY, uint32_t& key) {
  Hit h = Trace(o, d);
  if (h.id == kBackground) {
    key = 0;
    double t = std::clamp(bgY, 0.0, 1.0);
    return Mix({44, 46, 50}, {26, 27, 30}, t);
  }
  Material m = MaterialAt(h, pixel);
  Vec n = h.n;
  double diffuse = std::max(0.0, Dot(n, lightDir));
  double lit = 1.0;
  // The start is nudged along the normal so the shadow ray does not meet its own surface; faces
  // turned away from the light are not tested.
  if (diffuse > 0 && InShadow(h.p + n * 1e-6, lightDir)) lit = 0.0;
  double ambient = 0.22 + 0.1 * n.z;
  // A weak fill light from the other side, without shadows.
  double fill = 0.24 * std::max(0.0, Dot(n, Vec{-lightDir.x, -lightDir.y, 0.45}));
  Vec view = d * -1.0;
  Vec half = Normalize(lightDir + view);
  double spec = m.ks * std::pow(std::max(0.0, Dot(n, half)), m.shininess) * lit;
  // Each component of a box normal plus 1 is 0, 1 or 2, giving a base-3 code from 0 to 26, one per
  // face, so box face borders count as edges.
  uint32_t face =
      h.id == kBox
          ? uint32_t(std::lround(n.x + 1) * 9 + std::lround(n.y + 1) * 3 + std::lround(n.z + 1))
          : 0;
  // The lit top of the box: face = 9 + 3 + 2 = 14, key = 3 * 64 + 28 + 1 = 221.
  key = uint32_t(h.id) * 64 + face * 2 + (lit > 0 ? 1 : 0);
  return m.albedo * (ambient + fill + 0.75 * diffuse * lit) + Vec{255, 250, 240} * spec;
}

// Integer mixing, used for the seed and per-pixel noise so that output depends only on the inputs.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

DibBuffer RenderDemoView(int width, int height, int tilt, int angle, bool turnedForStorage) {
  DibBuffer dib = MakeDib24(width, height);
  // An empty buffer from MakeDib24 is returned as is.
  if (dib.empty()) return dib;
  const double t = tilt * kPi / 180.0;
  Camera cam;
  // Tilt 0 gives back = (0,0,1), looking straight down with +y up; a larger tilt leans the view
  // towards -y.
  cam.back = {0, -std::sin(t), std::cos(t)};
  cam.right = {1, 0, 0};
  cam.up = {0, std::cos(t), std::sin(t)};
  cam.target = {0, 0, 0.45};
  // 6.9 world units span the smaller of 0.75 x width and height: at 800 x 600 both are 600, so
  // 0.0115 units per pixel.
  cam.scale = 6.9 / std::min(width * 0.75, double(height));
  // The stage turns clockwise seen from above as its angle grows; a world
  // ray is taken into the stage's frame by turning it the other way.
  const double a = angle * kPi / 180.0;
  cam.cosA = std::cos(a);
  cam.sinA = std::sin(a);
  const Vec lightWorld = Normalize({-0.55, -0.45, 1.0});
  const Vec lightDir = RotateZ(lightWorld, cam.cosA, cam.sinA);
  // Stored pictures are the upright view turned counter-clockwise by the
  // stage angle: stored pixel p shows upright pixel p turned clockwise.
  const double turnC = turnedForStorage ? std::cos(a) : 1.0;
  const double turnS = turnedForStorage ? std::sin(a) : 0.0;
  const uint64_t stride = Stride24(uint64_t(width));
  // Each shot gets its own noise, yet the same tilt and angle always give the same noise.
  const uint32_t seed = Hash(uint32_t(tilt * 1000 + angle + 7));

  // One sample per pixel first; pixels on a silhouette or a shadow edge are
  // then taken again with four samples, so edges are smooth at little cost.
  // (Marks on surfaces are softened by their own coverage.)
  // Turning is about the centre of pixel (width / 2, height / 2), the point
  // the expansion's rotation turns about.
  const double centreX = width / 2 + 0.5, centreY = height / 2 + 0.5;
  auto sample = [&](double col, double row, uint32_t& key) {
    double sx = col - centreX;
    // Rows grow downwards, sy upwards.
    double sy = centreY - row;
    double ux = sx * turnC + sy * turnS;
    double uy = -sx * turnS + sy * turnC;
    Vec origin =
        cam.target + cam.right * (ux * cam.scale) + cam.up * (uy * cam.scale) + cam.back * 20.0;
    Vec dir = cam.back * -1.0;
    origin = RotateZ(origin, cam.cosA, cam.sinA);
    dir = RotateZ(dir, cam.cosA, cam.sinA);
    return Shade(origin, dir, lightDir, cam.scale, 0.5 - uy / height, key);
  };
  const size_t count = size_t(width) * size_t(height);
  std::vector<Vec> colour(count);
  std::vector<uint32_t> keys(count);
  // Fills colour and keys for every pixel; the second pass reads neighbours' keys across band
  // borders, so it runs only after all of this pass is done.
  auto firstPass = [&](int rowBegin, int rowEnd) {
    for (int row = rowBegin; row < rowEnd; ++row)
      for (int col = 0; col < width; ++col) {
        size_t i = size_t(row) * size_t(width) + size_t(col);
        colour[i] = sample(col + 0.5, row + 0.5, keys[i]);
      }
  };
  auto secondPass = [&](int rowBegin, int rowEnd) {
    for (int row = rowBegin; row < rowEnd; ++row) {
      // DIB rows are stored bottom-up after the 40-byte header, so picture row 0 is the last
      // stored row.
      uint8_t* out = dib.data() + 40 + uint64_t(height - 1 - row) * stride;
      for (int col = 0; col < width; ++col) {
        size_t i = size_t(row) * size_t(width) + size_t(col);
        uint32_t k = keys[i];
        bool edge = (col > 0 && keys[i - 1] != k) || (col + 1 < width && keys[i + 1] != k) ||
                    (row > 0 && keys[i - size_t(width)] != k) ||
                    (row + 1 < height && keys[i + size_t(width)] != k);
        Vec c = colour[i];
        if (edge) {
          Vec sum;
          uint32_t unused = 0;
          for (int s = 0; s < 4; ++s)
            sum = sum + sample(col + 0.25 + 0.5 * (s & 1), row + 0.25 + 0.5 * (s >> 1), unused);
          c = sum * 0.25;
        }
        // Vignetting of the optics and a little sensor noise.
        double rx = (col - width * 0.5) / width, ry = (row - height * 0.5) / height;
        double vignette = 1.0 - 0.35 * (rx * rx + ry * ry);
        uint32_t n = Hash(seed ^ uint32_t(row * 7919 + col * 104729));
        // The low three bits give noise from -3.5 to 3.5.
        double noise = double(n & 7) - 3.5;
        // Bytes go in blue, green, red order.
        out[3 * col + 0] = ToByte(c.z * vignette + noise);
        out[3 * col + 1] = ToByte(c.y * vignette + noise);
        out[3 * col + 2] = ToByte(c.x * vignette + noise);
      }
    }
  };
  auto inParallel = [&](const auto& rows) {
    // hardware_concurrency may give 0; the clamp keeps between 1 and 8 threads.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    // Rows per thread rounded up: 600 rows on 8 threads gives 75 each.
    int per = (height + int(threads) - 1) / int(threads);
    for (unsigned i = 0; i < threads; ++i) {
      int begin = int(i) * per, end = std::min(height, begin + per);
      // Threads whose range would be empty are not started.
      if (begin < end) pool.emplace_back(rows, begin, end);
    }
    for (auto& th : pool) th.join();
  };
  inParallel(firstPass);
  inParallel(secondPass);
  return dib;
}
// With a step of 10 and the default tilts, one top-down shot plus 4 x 36 turns gives 145 shots.
std::vector<DemoShot> DemoShots(const DemoOptions& o) {
  std::vector<DemoShot> shots;
  // A step of zero or less would never reach 360.
  if (o.angleStep <= 0) return shots;
  for (int tilt : o.tilts) {
    if (tilt == 0) {
      shots.push_back({0, 0});
      continue;
    }
    for (int angle = 0; angle < 360; angle += o.angleStep) shots.push_back({tilt, angle});
  }
  return shots;
}

DataInfo DemoHeader(const DemoOptions& o) {
  DataInfo info = NewDataInfo();
  info.format = uint16_t(o.format);
  info.width = uint16_t(o.width);
  info.height = uint16_t(o.height);
  // CheckDemoOptions keeps this count at 65535 or less, so the cast keeps it whole.
  info.imageCount = uint16_t(DemoShots(o).size());
  info.captureTime = o.captureTime;
  info.upright = o.upright ? 1 : 0;
  for (int tilt : o.tilts)
    if (int slot = TiltSlotOf(tilt); slot >= 0) info.tiltMask |= uint8_t(1u << slot);
  SetFieldText(info.magnification, sizeof info.magnification, Utf8ToCp932("x50"));
  SetFieldText(info.comment, sizeof info.comment,
               Utf8ToCp932("デモ用データ：回転ステージ上の試料（合成画像）"));
  return info;
}

// The first rule broken is reported; the checks stop there.
std::string CheckDemoOptions(const DemoOptions& o) {
  if (o.width < 16 || o.width > 8000 || o.height < 16 || o.height > 8000)
    return "size must be between 16 and 8000 pixels each way";
  if (o.angleStep < 1 || o.angleStep > 360) return "angle step must be 1 to 360 degrees";
  if (o.tilts.empty()) return "no tilts given";
  for (size_t i = 0; i < o.tilts.size(); ++i) {
    if (o.tilts[i] < 0 || o.tilts[i] > 89) return "tilts must be 0 to 89 degrees";
    for (size_t j = 0; j < i; ++j)
      if (o.tilts[i] == o.tilts[j]) return "a tilt is given twice";
  }
  if (o.format > 2) return "format must be BMP, JPEG or PNG";
  if (o.quality < 1 || o.quality > 100) return "JPEG quality must be 1 to 100";
  if (DemoShots(o).size() > 65535) return "too many images for one data file";
  return {};
}

std::vector<uint8_t> EncodeImageFile(const DibBuffer& dib, unsigned format, int quality,
                                     std::time_t pngStamp) {
  char* buf = nullptr;
  size_t size = 0;
  // The stream owns buf and size, which are valid only after fclose.
  std::FILE* fp = ::open_memstream(&buf, &size);
  if (!fp) return {};
  bool ok = false;
  switch (format) {
    case 0:
      ok = WriteBmp(fp, dib.data());
      break;
    case 1:
      ok = WriteJpeg(fp, dib.data(), quality, false) == 1;
      break;
    case 2:
      ok = WritePngStamped(fp, dib.data(), pngStamp);
      break;
    default:
      break;
  }
  // The stream is closed even after a failed encoding, and success needs both the encoding and the
  // close.
  ok = std::fclose(fp) == 0 && ok;
  std::vector<uint8_t> bytes;
  if (ok && buf) bytes.assign(buf, buf + size);
  // buf is freed on every path, since the bytes were copied out.
  std::free(buf);
  return bytes;
}

DemoJob::DemoJob(std::string path, DemoOptions options)
    : m_strPath(std::move(path)), m_options(std::move(options)) {}

bool DemoJob::Start() {
  // Nothing is created when the options fail.
  m_strError = CheckDemoOptions(m_options);
  if (!m_strError.empty()) return false;
  m_shots = DemoShots(m_options);
  if (!m_writer.Create(m_strPath, DemoHeader(m_options))) {
    m_strError = "cannot create '" + m_strPath + "'";
    return false;
  }
  return true;
}

bool DemoJob::Step() {
  if (m_bFinished || m_bCancelled || !m_strError.empty()) return false;
  // One step after the last image closes the writer, so a set takes one step more than
  // ProgressRange.
  if (m_nDone >= m_shots.size()) {
    m_bFinished = true;
    if (!m_writer.Close()) m_strError = "writing '" + m_strPath + "' failed";
    return false;
  }
  const DemoShot& shot = m_shots[m_nDone];
  DibBuffer dib =
      RenderDemoView(m_options.width, m_options.height, shot.tilt, shot.angle, !m_options.upright);
  std::vector<uint8_t> file = EncodeImageFile(dib, m_options.format, m_options.quality,
                                              static_cast<std::time_t>(m_options.captureTime));
  if (file.empty() ||
      !m_writer.AddImage(uint16_t(shot.tilt), uint16_t(shot.angle), file.data(), file.size())) {
    m_strError = "writing image " + std::to_string(m_nDone + 1) + " failed";
    // The partly written set is dropped; the message numbers images from 1.
    m_writer.Abandon();
    return false;
  }
  ++m_nDone;
  return true;
}

void DemoJob::Cancel() {
  m_bCancelled = true;
  m_writer.Abandon();  // a demo set is whole or not written
}
