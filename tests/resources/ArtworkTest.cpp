/*
 * Checks the embedded artwork PNGs: each header declares the layout width and height, 8-bit depth
 * and the expected colour type, and JUCE decodes each to an image of that size and pixel format. A
 * second test scans around the LED centre of the pedal background and requires every saturated red
 * pixel to lie inside the LED disc, with more than 100 of them there.
 */
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace
{
    struct Picture
    {
        const char* name;
        const char* data;
        int size;
        int width;
        int height;
        std::uint8_t pngColourType; // 2: RGB, 6: RGBA
        juce::Image::PixelFormat decodedFormat;
    };

    void PrintTo (const Picture& p, std::ostream* os) { *os << p.name; }

    // Reads four bytes as an unsigned big-endian number, the byte order of PNG header fields.
    std::uint32_t bigEndian32 (const char* p)
    {
        const auto* b = reinterpret_cast<const std::uint8_t*> (p);
        return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | b[3];
    }

    // Pedal layout in artwork pixels, as the editor places its controls.
    constexpr float ledX = 303.0f, ledY = 151.0f, ledRadius = 16.0f;
}

class ArtworkPicture : public ::testing::TestWithParam<Picture>
{
};

TEST_P (ArtworkPicture, HeaderAndDecodedImageHaveTheLayoutSizeAndFormat)
{
    const auto& p = GetParam();
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk (length, type, 13 data bytes,
    // CRC), so every offset read below lies inside the data.
    ASSERT_GT (p.size, 33);

    // Signature, then IHDR: width, height, bit depth, colour type, and no interlace.
    EXPECT_EQ (std::string (p.data, 8), std::string ("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ (std::string (p.data + 12, 4), "IHDR");
    // After the signature come the chunk length at 8 and the type at 12, so width sits at 16,
    // height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ (bigEndian32 (p.data + 16), static_cast<std::uint32_t> (p.width));
    EXPECT_EQ (bigEndian32 (p.data + 20), static_cast<std::uint32_t> (p.height));
    EXPECT_EQ (static_cast<std::uint8_t> (p.data[24]), 8) << "bit depth";
    EXPECT_EQ (static_cast<std::uint8_t> (p.data[25]), p.pngColourType) << "colour type";

    const auto image = juce::ImageFileFormat::loadFrom (p.data, static_cast<size_t> (p.size));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), p.width);
    EXPECT_EQ (image.getHeight(), p.height);
    EXPECT_EQ (image.getFormat(), p.decodedFormat);
}

INSTANTIATE_TEST_SUITE_P (
    Embedded, ArtworkPicture,
    ::testing::Values (Picture { "PedalBackground", BinaryData::PedalBackground_png, BinaryData::PedalBackground_pngSize,
                                 606, 1092, 2, juce::Image::RGB },
                       Picture { "KnobIsolated", BinaryData::KnobIsolated_png, BinaryData::KnobIsolated_pngSize,
                                 400, 400, 6, juce::Image::ARGB }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ArtworkLayout, LitLedFitsInsideTheDiscThatDarkensIt)
{
    const auto image = juce::ImageCache::getFromMemory (BinaryData::PedalBackground_png, BinaryData::PedalBackground_pngSize);
    ASSERT_TRUE (image.isValid());

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int litInside = 0;

    // A saturated red pixel is lit LED; outside the disc, one of those would stay lit while bypassed.
    for (int y = static_cast<int> (ledY) - 40; y <= static_cast<int> (ledY) + 40; ++y)
    {
        for (int x = static_cast<int> (ledX) - 40; x <= static_cast<int> (ledX) + 40; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            const bool lit = c.getRed() >= 200 && c.getGreen() <= 80 && c.getBlue() <= 80;
            // Distance is measured from the pixel centre: the pixel at 303, 151 lies about 0.71
            // from the LED centre.
            const float distance = std::hypot (x + 0.5f - ledX, y + 0.5f - ledY);

            if (lit && distance <= ledRadius)
                ++litInside;

            EXPECT_FALSE (lit && distance > ledRadius) << "lit pixel at " << x << ", " << y;
        }
    }

    // The window reaches 40 pixels each way, well beyond the radius of 16; a disc of that radius
    // holds about 800 pixels, so more than 100 lit ones show the LED is actually drawn there.
    EXPECT_GT (litInside, 100);
}
