#pragma once
// The screen's measures.
namespace toolkit {

// Twips per pixel: 1440 divided by the screen's logical dots per inch.
float twipsPerPixelX();
float twipsPerPixelY();

// Twips to whole pixels and back.
int pixelsX(int twips);
int pixelsY(int twips);

}  // namespace toolkit
