// The stereo picture made from a left-eye and a right-eye frame: a red-cyan
// or grey anaglyph, or the two frames side by side. Which frames are the two
// eyes is the viewer's rule (core/viewer/stereo_pair.h); this file only mixes
// pixels.
//
//   DibBuffer picture = ComposeStereo(StereoMode::Anaglyph, left, right);
//
// Both frames are upright 24-bit pictures of one size, as the viewer shows
// them (rows bottom-up, B, G, R, each row padded to 4 bytes).
//
// Red-cyan anaglyph: the least-squares projection matrices published for
// red-cyan glasses (kAnaglyphLeft, kAnaglyphRight below), each output channel
// clamped to 0..255. They are applied to the gamma-encoded sRGB values as
// stored, not to linear light: the matrices were fitted in linear light, but
// on stored values they are one integer 3 x 3 mix per eye, which is what lets
// a turn in stereo cost little more than one without it, and what a web page
// can compute alike on its canvas; the difference is mostly in how dark the
// middle tones come out, not in the colours each eye receives.
// Grey anaglyph: the left frame's luma (Rec. 601 weights on the stored
// values) in red, the right frame's in green and blue.
// Side by side: the two whole frames next to each other, twice as wide as
// one frame; parallel puts the left eye's frame on the left, cross-eyed the
// right eye's. Whole frames keep each eye's resolution in a saved picture;
// the viewer fits the pair into its window anyway.
//
// Every coefficient is used rounded to 1/16384 (kStereoFractionBits); with
// that the plain form (ComposeStereoPlain, per pixel in double precision,
// which is exact for these values) and the fast form (integers, in vector
// form where the processor allows) give the same bytes.
#pragma once
#include <cstdint>
#include <string>

#include "core/imaging/packed_dib.h"

enum class StereoMode { Anaglyph, GreyAnaglyph, Parallel, CrossEyed };

// Output R, G, B (rows) from one eye's R, G, B (columns).
inline constexpr double kAnaglyphLeft[3][3] = {
    {0.437, 0.449, 0.164}, {-0.062, -0.062, -0.024}, {-0.048, -0.050, -0.017}};
inline constexpr double kAnaglyphRight[3][3] = {
    {-0.011, -0.032, -0.007}, {0.377, 0.761, 0.009}, {-0.026, -0.093, 1.234}};
// Luma of R, G, B for the grey anaglyph.
inline constexpr double kLumaWeights[3] = {0.299, 0.587, 0.114};
inline constexpr int kStereoFractionBits = 14;

// The command-line names of the modes: "anaglyph", "grey", "parallel",
// "cross". False for any other text.
bool ParseStereoMode(const std::string& text, StereoMode& mode);
const char* StereoModeName(StereoMode mode);

// The integer weights an anaglyph mode mixes with, for a page that mixes
// alike: output channel o (R, G, B) is
//   clamp((sum over i of weights[o][i] x in[i] + 2^13) >> 14, 0, 255)
// with in[0..2] the left eye's R, G, B and in[3..5] the right eye's.
// All zero for the side by side modes.
void StereoMixWeights(StereoMode mode, int weights[3][6]);

// Size of the picture made from two w x h frames: w x h for the anaglyphs,
// 2w x h side by side.
void StereoPictureSize(StereoMode mode, int w, int h, int& outW, int& outH);

// Writes the picture of two w x h frames given as their 24-bit rows (bottom
// up, each Stride24(w) bytes) to out, which holds the rows of the picture's
// size (StereoPictureSize), padding bytes set to 0. Nothing else of out is
// written.
void ComposeStereoRows(StereoMode mode, const uint8_t* leftRows, const uint8_t* rightRows, int w,
                       int h, uint8_t* out);

// The picture as a packed 24-bit DIB (the header MakeDib24 writes). Empty
// when the frames are not bottom-up 24-bit pictures of one size.
DibBuffer ComposeStereo(StereoMode mode, const DibBuffer& left, const DibBuffer& right);
// The same picture pixel by pixel in double precision: the yardstick the
// fast form is measured against.
DibBuffer ComposeStereoPlain(StereoMode mode, const DibBuffer& left, const DibBuffer& right);
