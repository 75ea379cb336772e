#include "tray/icon_image.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <string>

#include "test_support.h"

namespace tavelin::tray {
namespace {

using testing_support::temp_dir;
using testing_support::write_text;
using pixel = std::array<int, 4>;

pixel at(const platform::rgba_image& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

const pixel CLEAR{0, 0, 0, 0}, GREEN{47, 93, 80, 255}, WHITE{255, 255, 255, 255};

TEST(DrawnIcon, IsTheRoundedSquareWithItsRing) {
    const platform::rgba_image icon = draw_icon();
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    ASSERT_EQ(icon.pixels.size(), 64u * 64 * 4);
    struct probe {
        int x, y;
        pixel expected;
    };
    const probe probes[] = {
        // The square's edges: pixels 3 and 61 are in, 2 and 62 out.
        {2, 32, CLEAR}, {3, 32, GREEN}, {61, 32, GREEN}, {62, 32, CLEAR}, {32, 2, CLEAR}, {32, 3, GREEN},
        {32, 61, GREEN}, {32, 62, CLEAR},
        // Rounded corners of radius 14: the box's own corners stay clear.
        {0, 0, CLEAR}, {3, 3, CLEAR}, {61, 61, CLEAR}, {3, 61, CLEAR}, {6, 6, CLEAR}, {7, 7, GREEN},
        {57, 57, GREEN}, {58, 58, CLEAR}, {3, 16, GREEN}, {3, 12, CLEAR},
        // The ring: 6 pixels thick from its box (19..45) inwards, the middle not filled.
        {18, 32, GREEN}, {19, 32, WHITE}, {24, 32, WHITE}, {25, 32, GREEN}, {32, 32, GREEN}, {39, 32, GREEN},
        {40, 32, WHITE}, {45, 32, WHITE}, {46, 32, GREEN}, {32, 19, WHITE}, {32, 45, WHITE}, {32, 18, GREEN},
    };
    for (const auto& p : probes) EXPECT_EQ(at(icon, p.x, p.y), p.expected) << p.x << "," << p.y;

    // Nothing blended, and the same under every mirror of the square, whose
    // middle is pixel 32 (3 faces 61, 19 faces 45).
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            pixel p = at(icon, x, y);
            EXPECT_TRUE(p == CLEAR || p == GREEN || p == WHITE) << x << "," << y;
            EXPECT_EQ(p, at(icon, y, x)) << x << "," << y;
            if (x == 0 || y == 0) {
                EXPECT_EQ(p, CLEAR);
                continue;
            }
            EXPECT_EQ(p, at(icon, 64 - x, y)) << x << "," << y;
            EXPECT_EQ(p, at(icon, x, 64 - y)) << x << "," << y;
            white += p == WHITE;
        }
    // About the area between radii 13.5 and 7.5.
    EXPECT_NEAR(white, 3.14159 * (13.5 * 13.5 - 7.5 * 7.5), 20);
}

// A one-row RGBA PNG of two pixels: opaque red, half-transparent blue.
std::string tiny_png() {
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    auto chunk = [&](std::string& png, const char* type, const std::string& data) {
        put32(png, static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type) + data;
        png += body;
        put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string header;
    put32(header, 2);
    put32(header, 1);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    const std::string raw("\x00\xFF\x00\x00\xFF\x00\x00\xFF\x80", 9);
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

TEST(MakeImage, TheLogoWhenItReadsElseTheDrawnIcon) {
    const platform::rgba_image drawn = draw_icon();
    temp_dir dir;
    EXPECT_EQ(make_image(dir.path()).pixels, drawn.pixels) << "pas de logo";
    write_text(dir.path() / "logo.png", "\x89PNG pas une image");
    EXPECT_EQ(make_image(dir.path()).pixels, drawn.pixels) << "logo illisible";
    std::string png = tiny_png();
    write_text(dir.path() / "logo.png", png.substr(0, png.size() / 2));
    EXPECT_EQ(make_image(dir.path()).pixels, drawn.pixels) << "logo tronqué";

    write_text(dir.path() / "logo.png", png);
    platform::rgba_image logo = make_image(dir.path());
    if (!platform::tray_available()) {
        // No image decoder on this system: the drawn icon serves.
        EXPECT_EQ(logo.pixels, drawn.pixels);
        return;
    }
    EXPECT_EQ(logo.width, 2);
    EXPECT_EQ(logo.height, 1);
    EXPECT_EQ(at(logo, 0, 0), (pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(logo, 1, 0), (pixel{0, 0, 255, 128}));
}

// The logo shipped with the program is an image the system reads.
TEST(MakeImage, TheShippedLogoReads) {
    const auto logo = testing_support::fixtures_dir().parent_path().parent_path() / "assets" / "logo.png";
    ASSERT_TRUE(std::filesystem::exists(logo));
    if (!platform::tray_available()) GTEST_SKIP() << "pas de décodeur d'images sur ce système";
    auto image = platform::load_image_file(logo);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    EXPECT_NE(image->pixels, draw_icon().pixels);
}

// The shell is given the size it shows: every new pixel the average of what
// it covers, opaque colours not darkened by the clear surroundings.
TEST(ScaleImage, AveragesWhatEachPixelCovers) {
    const platform::rgba_image icon = draw_icon();
    for (int side : {16, 20, 24, 32}) {
        platform::rgba_image small = scale_image(icon, side);
        ASSERT_EQ(small.width, side);
        ASSERT_EQ(small.height, side);
        ASSERT_EQ(small.pixels.size(), std::size_t(side) * side * 4);
        // The corners stay clear; above the ring the square stays its green.
        EXPECT_EQ(at(small, 0, 0), CLEAR) << side;
        EXPECT_EQ(at(small, side / 2, side * 8 / 64), GREEN) << side;
        double total = 0;
        for (std::size_t k = 3; k < small.pixels.size(); k += 4) total += small.pixels[k];
        double full = 0;
        for (std::size_t k = 3; k < icon.pixels.size(); k += 4) full += icon.pixels[k];
        // The opacity is kept as a whole: only rounding moves it.
        EXPECT_NEAR(total * 64 * 64 / (side * side), full, full * 0.01) << side;
    }
    // 64 to 16: each pixel is the average of its 4 x 4 block, exactly.
    platform::rgba_image quarter;
    quarter.width = quarter.height = 4;
    quarter.pixels.assign(4 * 4 * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            std::uint8_t* p = &quarter.pixels[(std::size_t(y) * 4 + x) * 4];
            p[0] = 200, p[3] = 255;  // opaque red in the top left 2 x 2
        }
    platform::rgba_image one = scale_image(quarter, 1);
    EXPECT_EQ(at(one, 0, 0), (pixel{200, 0, 0, 64}));  // red kept, a quarter opaque
    EXPECT_EQ(scale_image(quarter, 4).pixels, quarter.pixels);
    EXPECT_EQ(at(scale_image(quarter, 2), 0, 0), (pixel{200, 0, 0, 255}));
    EXPECT_EQ(at(scale_image(quarter, 2), 1, 1), CLEAR);
}

}  // namespace
}  // namespace tavelin::tray
