/*
 * Checks the RTF group written around a picture's bytes, and the conversion of pixel sizes in
 * microns to twips, 1440 to the inch.
 */
#include "picture/picture_rtf.h"

#include <gtest/gtest.h>

#include "picture_fixtures.h"

namespace brasko {
namespace {

TEST(PictureRtf, WritesTheSizesAndTheBytesInHexLines) {
    GemImage image = *read_gem_image(test::gem_file({1, 8, 1, 2, 300, 250, 2, 1}, {0x01})).image;
    std::string png;
    // One byte more than a hex line of 64 holds; the last wraps round to 03, as 64 * 4 + 3 is 259.
    for (int byte = 0; byte < 65; ++byte) png += static_cast<char>(byte * 4 + 3);
    EXPECT_EQ(picture_rtf(image, png),
              "{\\pict\\pngblip\\picw2\\pich1\\picwgoal34\\pichgoal14 \r\n"
              "03070b0f13171b1f23272b2f33373b3f43474b4f53575b5f63676b6f73777b7f"
              "83878b8f93979b9fa3a7abafb3b7bbbfc3c7cbcfd3d7dbdfe3e7ebeff3f7fbff\r\n"
              "03}");
}

TEST(PictureRtf, GoalSizesAreTheMicronsInTwipsRounded) {
    EXPECT_EQ(pixels_to_twips(322, 265), 4838u);  // 4837.6
    EXPECT_EQ(pixels_to_twips(126, 265), 1893u);  // 1892.98
    EXPECT_EQ(pixels_to_twips(10, 254), 144u);    // a tenth of an inch exactly
    EXPECT_EQ(pixels_to_twips(8, 1), 0u);         // 0.45
    // The microns times 1440 need more than 32 bits, though the result fits in them.
    EXPECT_EQ(pixels_to_twips(65535, 65535), 243486778u);
}

}  // namespace
}  // namespace brasko
