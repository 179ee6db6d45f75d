// The HUD's pictures: the tachometer dial, the gear sheet and the pit board,
// drawn with the DejaVu digits as PNG bytes.
#pragma once
#include <string>

// Square dial: 0 rpm at -135 degrees, 8000 straight up, 16000 at +135, a
// tick every 1000 rpm with its number in thousands.
std::string tach_png();
// 3 x 3 cells: "1 2 3", "4 5 6", blank; row 0 at the image top.
std::string shifter_png();
// The board in texture rows 0.1875 .. 0.875 with a light writing area.
std::string pitboard_png();

constexpr int TACH_SIDE = 256, SHIFTER_SIDE = 192, PITBOARD_SIDE = 256;
// The writing area's texture rectangle on the pit board (u0, v0, u1, v1).
extern const float pitboard_text_area[4];
