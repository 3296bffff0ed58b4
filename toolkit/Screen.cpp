/*
 * Converts twips to pixels by the primary screen's logical density, read afresh on each call.
 */
#include "toolkit/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace toolkit {
namespace {

QScreen* screen() { return QGuiApplication::primaryScreen(); }

}  // namespace

float twipsPerPixelX() { return static_cast<float>(1440.0 / screen()->logicalDotsPerInchX()); }
float twipsPerPixelY() { return static_cast<float>(1440.0 / screen()->logicalDotsPerInchY()); }

// At 96 dpi a pixel is 15 twips, so 100 twips round to 7 pixels.
int pixelsX(int twips) { return static_cast<int>(std::lround(twips / twipsPerPixelX())); }
int pixelsY(int twips) { return static_cast<int>(std::lround(twips / twipsPerPixelY())); }

}  // namespace toolkit
