#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>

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

    // Whether the pedal's message box is up in a picture of the whole pedal window: the box's
    // dark panel (0xff1e1e20) runs down a column just inside its left edge (x 28 of a window 360
    // wide) for the height of a box, and the rest of the window lies under its dark veil. The
    // artwork has no run of that colour there, veiled or not.
    inline bool pedalMessageBoxShows (XImage& window)
    {
        int panelRows = 0;

        for (int y = 0; y < window.height; ++y)
        {
            const auto pixel = XGetPixel (&window, 28 * window.width / 360, y);
            const auto near = [] (unsigned long value, int wanted) { return std::abs ((int) value - wanted) <= 6; };

            if (near ((pixel >> 16) & 0xff, 0x1e) && near ((pixel >> 8) & 0xff, 0x1e) && near (pixel & 0xff, 0x20))
                ++panelRows;
        }

        return panelRows >= 60;
    }
}
