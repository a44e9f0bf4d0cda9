#pragma once
// Map units and dialog layouts are in twips (1/1440 inch); the windows work in logical pixels at
// 96 dpi and leave high-density screens to the device-pixel ratio.

#include <cmath>

namespace kestrel {

inline constexpr int kTwipsPerPixel = 15;

// Rounded to the nearest pixel.
inline int twipsToPixels(int twips)
{
    return static_cast<int>(std::lround(twips / double(kTwipsPerPixel)));
}

}  // namespace kestrel
