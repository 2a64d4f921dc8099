#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>

namespace vevodovaru::test
{
    // The mean colour of a picture read back from the X server (24-bit true colour), as red,
    // green and blue from 0 to 255. Uses only the image's own functions, so it needs no link to
    // Xlib.
    inline std::array<double, 3> meanColourOf (XImage& image)
    {
        std::array<double, 3> mean {};

        for (int y = 0; y < image.height; ++y)
        {
            for (int x = 0; x < image.width; ++x)
            {
                const auto pixel = XGetPixel (&image, x, y);
                mean[0] += (double) ((pixel >> 16) & 0xff);
                mean[1] += (double) ((pixel >> 8) & 0xff);
                mean[2] += (double) (pixel & 0xff);
            }
        }

        const auto count = (double) image.width * (double) image.height;

        if (count > 0.0)
            for (auto& channel : mean)
                channel /= count;

        return mean;
    }
}
