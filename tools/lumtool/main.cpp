// lumtool: the viewer's data jobs without a window.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "core/platform/messages.h"
#include "core/platform/version.h"
#include "progress_bar.h"

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"info", "print a data file's header and image summary",
       "usage: lumtool info FILE.lum [--offset N]\n"
       "Prints the header fields (comment and magnification converted from CP932,\n"
       "their control characters escaped as \\xNN, \\n, \\t, \\r, a backslash as \\\\;\n"
       "capture time in local time), the image chunks actually present with their\n"
       "tilts and stage angles, and how many of the images the viewer can show:\n"
       "every image is decoded to tell.\n"
       "  --offset N   read the data starting at byte N (a self-extracting file's\n"
       "               marker offset + 16); without it a bundle is found by its marker\n"
       "Exits with 1 when the header cannot be read, the image format is unknown,\n"
       "no images are declared or none can be shown; a file that is only partly\n"
       "readable says so and exits with 0.\n",
       CmdInfo},
      {"demo", "write a synthetic demo data set",
       "usage: lumtool demo OUT.lum [options]\n"
       "Renders a small shaded object on a rotary stage: one top-down image at tilt 0\n"
       "and a full turn at each other tilt, stored turned by the stage angle (upright 0)\n"
       "with magnification \"x50\" and a Japanese comment. The same options give the\n"
       "same file.\n"
       "  --size WxH       image size (default 800x600)\n"
       "  --step DEG       stage angle step in degrees (default 10)\n"
       "  --tilts LIST     tilts in degrees, comma separated (default 0,25,35,45,55)\n"
       "  --format F       jpeg or jpg (default), png or bmp\n"
       "  --quality Q      JPEG quality 1..100 (default 90)\n"
       "  --upright        store the images already upright (upright 1)\n"
       "Exits with 2 for options it cannot use, 1 when OUT cannot be written (OUT\n"
       "is then left as it was).\n",
       CmdDemo},
      {"expand", "expand a data file's images into frames and write them as BMP",
       "usage: lumtool expand SRC.lum OUTDIR [--offset N]\n"
       "Opens the data as the viewer does (header check, frame store in memory or in\n"
       "the work file, every image decoded and turned upright) and writes each frame\n"
       "of the store to OUTDIR as a BMP named like its frame (NNNN_TT_AAA.bmp).\n"
       "Prints whether the store was in memory or in the work file; set\n"
       "TURNSIGHT_MEMORY_BUDGET=0 to force the work file. Exits with 1 when any\n"
       "image could not be expanded (the frames that could are still written).\n"
       "  --offset N   read the data starting at byte N; without it a self-extracting\n"
       "               file is found by its marker\n",
       CmdExpand},
      {"convert", "convert a data file into a new one with another image format or size",
       "usage: lumtool convert SRC.lum DST.lum [--format bmp|jpg|png] [--size no|WxH] [--threads "
       "N]\n"
       "Writes a new data file with every image of SRC decoded and written again, as\n"
       "the viewer's data conversion does: serials 1, 2, 3 ..., tilts and stage angles\n"
       "kept, the header copied with the new size and format. DST may not be SRC.\n"
       "  --format F   bmp, jpg or png (default: the source's format)\n"
       "  --size S     no (default: the data's own size), 640x480, 1024x768,\n"
       "               1280x960, 1600x1200 or any WxH\n"
       "  --threads N  1: one image after the other; 2 (the default on a machine\n"
       "               with two cores): the next image is decoded meanwhile\n"
       "Exits with 1, saying what failed, when the source cannot be read, the\n"
       "destination cannot be created or any image could not be written. When DST\n"
       "cannot be written (a full disk, an I/O error) nothing is written and a file\n"
       "DST that was there is left as it was.\n",
       CmdConvert},
      {"pack", "build a data file from image files named NNNN_TT_AAA.ext",
       "usage: lumtool pack OUT.lum [options] FILES...\n"
       "Builds a data file from BMP, JPEG or PNG files named NNNN_TT_AAA.bmp/.jpg/.png\n"
       "(serial, tilt, stage angle), as an export or expansion writes them, in the\n"
       "order of their serials. Every image must have the same size and one of the\n"
       "tilts 0, 25, 35, 45, 55; stage angles are 0 to 359.\n"
       "  --format F          bmp, jpg or png (default: the first file's format)\n"
       "  --upright           the images are upright already (upright 1); without it\n"
       "                      the viewer turns each by 360 minus its stage angle\n"
       "  --comment TEXT      comment (stored as CP932, at most 512 bytes)\n"
       "  --magnification T   magnification (stored as CP932, at most 76 bytes)\n"
       "  --time ISO8601      capture time, e.g. 2024-05-01T14:30:00 (local time),\n"
       "                      2024-05-01T14:30:00Z or ...+09:00 (default: now)\n"
       "Exits with 2 for a mistake in the options, 1 when a file is misnamed, cannot\n"
       "be read or does not fit the others, or OUT cannot be written; then nothing\n"
       "is written.\n",
       CmdPack},
      {"tone", "bake a colour tone into every image and write a new data file",
       "usage: lumtool tone SRC.lum DST.lum [options]\n"
       "Opens the data as the viewer does, applies the colour tone to every frame as\n"
       "the viewer's \"All update\" does, and writes the frames to a new data file as\n"
       "the viewer's data save does. Settings left out stay neutral.\n"
       "  --hue H          hue offset in degrees, -179 to 180 (default 0)\n"
       "  --saturation S   saturation change in per cent, -100 to 0 (default 0)\n"
       "  --brightness B   brightness change in per cent, -100 to 100 (default 0)\n"
       "  --contrast C     contrast in per cent, 0 to 200 (default 100)\n"
       "  --format F       bmp, jpg or png (default: the data's own format)\n"
       "  --size S         no (default: the data's own size), 640x480, 1024x768,\n"
       "                   1280x960, 1600x1200 or any WxH\n"
       "Values outside these ranges are refused (exit 2). Exits with 1 when the data\n"
       "cannot be opened or any image is lost on the way (undecodable, of another size,\n"
       "cut short, not written ...), saying how many and why. DST may not be SRC.\n"
       "When DST cannot be written (a full disk, an I/O error) nothing is written and\n"
       "a file DST that was there is left as it was.\n",
       CmdTone},
      {"bundle", "build a self-extracting bundle: the viewer stub, the marker and a data file",
       "usage: lumtool bundle DATA.lum OUT [--stub PATH]\n"
       "Writes OUT as the viewer's stub followed by the 16-byte marker and DATA.lum,\n"
       "as the viewer's command does, and makes it executable. Started, OUT opens\n"
       "its data in the viewer. Exit status 1 when the bundle could not be built\n"
       "(OUT is then left as it was).\n"
       "  --stub PATH  the stub to use (default: Turnsee.exe beside lumtool); it\n"
       "               must be smaller than 1048560 bytes and hold no marker\n",
       CmdBundle},
      {"export", "write every image of a data file into a folder as image files",
       "usage: lumtool export SRC.lum DIR [--format bmp|jpg|png] [--size no|WxH] [--rotate]\n"
       "Writes each stored image to the existing folder DIR as NNNN_TT_AAA.ext (stored\n"
       "serial, tilt, stage angle), as the viewer's batch export does. Exits with 1\n"
       "and names the causes when any image could not be written.\n"
       "  --format F   bmp, jpg (quality 100) or png; default the data's own format\n"
       "  --size S     no (default: the data's image size), or WxH such as 640x480,\n"
       "               1024x768, 1280x960, 1600x1200 or any other size\n"
       "  --rotate     turn each image back by its stage angle at its own size\n"
       "               instead of scaling it (only for data not stored upright)\n",
       CmdExport},
      {"thumbnail", "write a small PNG picture of a data file, for file managers",
       "usage: lumtool thumbnail FILE.lum OUT.png [--size N] [--offset N]\n"
       "Writes the first image of the lowest tilt the data holds, upright as the\n"
       "viewer shows it, as a PNG no wider and no higher than N pixels (the aspect\n"
       "kept, never enlarged). Only that one image is decoded, so it is quick on\n"
       "large files; the desktop's thumbnailer entry runs this command.\n"
       "  --size N     the largest side in pixels, 1 to 65535 (default 256)\n"
       "  --offset N   read the data starting at byte N; without it a\n"
       "               self-extracting file is found by its marker\n"
       "Exits with 1 when the data has no readable header, no image decodes, or\n"
       "OUT cannot be written.\n",
       CmdThumbnail},
      {"animate", "write turns as an animated GIF, a WebM or an MP4 video",
       "usage: lumtool animate SRC.lum OUT.gif|OUT.webm|OUT.mp4 [options]\n"
       "Writes the pictures the viewer shows through one full turn at one tilt, in\n"
       "order; OUT's extension chooses the format. A GIF loops forever and gives\n"
       "every picture a palette of its own (256 colours by median cut, no\n"
       "dithering). A .webm is VP9 and an .mp4 H.264, both 4:2:0 at a high constant\n"
       "quality, the MP4 with its index first so that it plays while it loads; an\n"
       "odd width or height is padded by one column or row repeating the edge.\n"
       "At tilt 0, when the data has other tilts, the top-down picture is turned in\n"
       "the plane through the stage angles of the lowest of them, as the viewer\n"
       "turns it; with tilt 0 alone its images are shown in order. Only the images\n"
       "of the turn are decoded.\n"
       "  --tilt T       0, 25, 35, 45 or 55 (default: the lowest tilt present)\n"
       "  --all-tilts    one turn at each tilt the data has, lowest first\n"
       "  --turns N      N turns (at each tilt), 1 to 100 (default 1)\n"
       "  --interval MS  time each picture is shown, 10 to 655350 ms (default 100);\n"
       "                 a GIF stores hundredths of a second, and as browsers and\n"
       "                 viewers show less than 20 ms as 100 ms, it is given at\n"
       "                 least 20 ms (the output says so)\n"
       "  --size S       no (default: the data's own size), 640x480, 1024x768,\n"
       "                 1280x960, 1600x1200 or any WxH (scaled, nearest neighbour)\n"
       "  --offset N     read the data starting at byte N; without it a\n"
       "                 self-extracting file is found by its marker\n"
       "Exits with 2 for a bad command line (OUT not .gif, .webm or .mp4), with 1\n"
       "when the data cannot be read, has no images at the tilt, OUT cannot be\n"
       "written, or an image of the turn does not decode (a GIF leaves it out; a\n"
       "video is not written). A video is written under a temporary name and\n"
       "renamed when whole; nothing is left on failure.\n",
       CmdAnimate},
      {"web", "write a web page that turns the data set in any browser",
       "usage: lumtool web FILE.lum OUTDIR [options]\n"
       "Writes OUTDIR/index.html, a spin viewer that works from the disk (file://)\n"
       "or any web server with nothing fetched from elsewhere, and the pictures as\n"
       "JPEG files beside it: one full turn at every tilt the data has, each picture\n"
       "as the viewer shows it. In the page: drag round the picture to turn it, drag\n"
       "up or down through the centre (or Up/Down) for the tilt, Left/Right to step,\n"
       "Space to play, wheel or pinch to zoom, F for full screen. OUTDIR is made\n"
       "when missing; files of the same names in it are replaced.\n"
       "  --size S       fit (default: the data's size fitted into 1280x960, never\n"
       "                 enlarged) or WxH, such as 640x480 (exactly that size)\n"
       "  --quality Q    JPEG quality 1 to 100 (default 85)\n"
       "  --single-file  embed the pictures into index.html, to mail or attach\n"
       "  --offset N     read the data starting at byte N; without it a\n"
       "                 self-extracting file is found by its marker\n"
       "Everything is written into a hidden folder in OUTDIR and put in place as\n"
       "one unit when complete. Exits with 1, leaving OUTDIR as it was, when the\n"
       "data cannot be read, a picture of the turn does not decode, the size\n"
       "cannot be made, OUTDIR cannot be written or another run is writing it.\n",
       CmdWeb},
      {"stack", "write one turn as a multi-page TIFF that stack viewers open",
       "usage: lumtool stack FILE.lum OUT.tif [--tilt T] [--offset N]\n"
       "Writes every picture of one full turn at one tilt, as the viewer shows it,\n"
       "as one page of a 24-bit RGB TIFF (deflate, lossless), with the capture time\n"
       "and a description holding the data's information, so that stack viewers\n"
       "open the pages as one stack. OUT is written under a temporary name and\n"
       "renamed when whole.\n"
       "  --tilt T     0, 25, 35, 45 or 55 (default: the lowest tilt present)\n"
       "  --offset N   read the data starting at byte N; without it a\n"
       "               self-extracting file is found by its marker\n"
       "Exits with 1, leaving nothing behind, when the data cannot be read, has no\n"
       "images at the tilt, a picture does not decode or OUT cannot be written.\n",
       CmdStack},
      {"stereo", "write a stereo picture of one view: an anaglyph or a side-by-side pair",
       "usage: lumtool stereo FILE.lum OUT.png|OUT.jpg [--tilt T] [--angle A] "
       "[--mode anaglyph|grey|parallel|cross] [--parallax D] [--offset N]\n"
       "Writes what a stereo microscope would show of one view: the image the viewer\n"
       "shows at the tilt and stage angle for one eye, and the image a few degrees of\n"
       "stage turn on for the other, the eyes chosen so that nearer parts stand out\n"
       "in front. OUT's extension chooses PNG or JPEG. Only the two images are decoded.\n"
       "  --tilt T       25, 35, 45 or 55 (default: the lowest of these present); at\n"
       "                 tilt 0 the turn is in the picture's plane and shows no depth\n"
       "  --angle A      the stage angle to show in degrees, 0 to 360; the image of\n"
       "                 the nearest angle is taken (default: the tilt's first image)\n"
       "  --mode M       anaglyph: red-cyan, for glasses with red on the left\n"
       "                 (default; least-squares colours); grey: the same in grey;\n"
       "                 parallel: the two images side by side, the left eye's on the\n"
       "                 left; cross: side by side for cross-eyed viewing, the right\n"
       "                 eye's on the left. Side by side is twice the image's width\n"
       "  --parallax D   degrees of stage turn between the eyes, 2 to 20 (default 6),\n"
       "                 taken to the nearest whole number of the tilt's angle steps,\n"
       "                 at least one\n"
       "  --offset N     read the data starting at byte N; without it a\n"
       "                 self-extracting file is found by its marker\n"
       "Exits with 2 for a bad command line (an unknown mode, a parallax out of range\n"
       "or not a number, OUT not .png or .jpg), with 1 when the tilt is 0, the data\n"
       "cannot be read, has no images at the tilt or only one stage angle there, an\n"
       "image does not decode or OUT cannot be written (OUT is then left as it was).\n",
       CmdStereo},
  };
  return commands;
}

int UsageError(const char* name) {
  for (const auto& c : AllCommands()) {
    if (std::strcmp(c.name, name) != 0) continue;
    const char* end = std::strchr(c.usage, '\n');
    std::fprintf(stderr, "%.*s (see 'lumtool %s --help')\n", int(end ? end - c.usage : 0), c.usage,
                 name);
  }
  return 2;
}

bool ParseOffset(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoll(text);
  return true;
}

int OffsetError(const char* name) {
  std::fprintf(stderr, "lumtool %s: --offset takes a whole number of bytes, 0 or more\n", name);
  return UsageError(name);
}

// "--" ends the options: every argument after it is a file, also one whose
// name begins with '-'. Every command's plain arguments are paths, and
// "./-name" is the same file as "-name", so such names are passed on in that
// form and no command mistakes them for options.
static Args EndOptionsAtDoubleDash(const Args& args, bool* helpAsked) {
  Args out;
  bool options = true;
  *helpAsked = false;
  for (const std::string& a : args) {
    if (options && a == "--") {
      options = false;
    } else if (options) {
      *helpAsked = *helpAsked || a == "-h" || a == "--help";
      out.push_back(a);
    } else {
      out.push_back(!a.empty() && a[0] == '-' ? "./" + a : a);
    }
  }
  return out;
}

static void PrintHelp() {
  std::printf(
      "usage: lumtool COMMAND [ARGS...]\n"
      "       lumtool --version\n"
      "The viewer's data jobs without a window: reading, writing and converting LUM\n"
      "rotation data files.\n\nCommands:\n");
  for (const auto& c : AllCommands()) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf(
      "\n'lumtool COMMAND --help' describes a command. Exit status: 0 on success, 1\n"
      "when the job failed, 2 for a mistake on the command line, 128 + the signal's\n"
      "number after SIGINT, SIGTERM or SIGHUP (130, 143, 129): the job stops\n"
      "between two steps and removes its unfinished outputs and work folders.\n"
      "Every output is written under a private name beside it and put in place\n"
      "whole; only a missing name or a regular file is ever replaced.\n"
      "For tests: TURNSIGHT_TEST_PAUSE_AFTER_STEP=N holds each job after its step\n"
      "N until a signal arrives (SIGUSR1 lets it go on).\n");
}

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Job messages in the language the viewer would use.
  SetLanguage(LanguageFromEnvironment());
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", VersionLine().c_str());
    return 0;
  }
  bool helpAsked = false;
  const Args args = EndOptionsAtDoubleDash(Args(argv + 2, argv + argc), &helpAsked);
  for (const auto& c : AllCommands()) {
    if (c.name == std::string(argv[1])) {
      if (helpAsked) {
        std::fputs(c.usage, stdout);
        return 0;
      }
      CatchStopSignals();
      const int status = c.run(args);
      if (const int sig = StopSignal()) {
        std::fprintf(stderr, "lumtool %s: stopped by signal %d; nothing unfinished is left\n",
                     c.name, sig);
        return 128 + sig;
      }
      return status;
    }
  }
  std::fprintf(stderr, "lumtool: unknown command '%s' (see 'lumtool --help')\n", argv[1]);
  return 2;
}
