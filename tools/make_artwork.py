#!/usr/bin/env python3
"""Draws the pedal artwork: resources/PedalBackground.png and resources/KnobIsolated.png.

Deterministic (fixed random seed, no time or platform input), so re-running it reproduces the
committed files. Needs numpy and PIL (Debian: python3-numpy, python3-pil) and the DejaVu fonts
(fonts-dejavu-core).

The editor lays its controls over this picture in artwork pixels, so these positions are fixed:
  - Rate and Depth knob bodies centred at (148, 153) and (456, 153), radius at most 88; the editor
    draws the pointers, so the bodies carry none;
  - the lit LED inside the circle of radius 16 at (303, 151), which the editor covers with a dark
    disc of that radius while the effect is bypassed;
  - the footswitch picture in the rectangle x 155, y 709, 296 x 236; the editor draws it up to 7 px
    lower while the switch is held, so the rectangle's top rows and the rows just below it are plain
    floor of the footswitch well and the shift reads as the pad sinking into its well.

Shapes are signed-distance fields with analytic anti-aliasing; text is rasterised by PIL at 4x and
reduced.

Usage: python3 tools/make_artwork.py [output folder]
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 606, 1092
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

RATE_CENTRE = (148.0, 153.0)
DEPTH_CENTRE = (456.0, 153.0)
KNOB_RADIUS = 80.0
LED_CENTRE = (303.0, 151.0)
LED_RADIUS = 16.0
SWITCH_RECT = (155, 709, 296, 236)
SWITCH_PRESS_DEPTH = 7

# Rotary travel of the editor's knobs: 1.2 pi to 2.8 pi, clockwise from 12 o'clock.
KNOB_START_ANGLE = 1.2 * math.pi
KNOB_END_ANGLE = 2.8 * math.pi

EDITOR_MARGIN = (0x2A, 0x2A, 0x2C)   # the editor's fill beside the artwork
INK = (242, 232, 212)                # screen-print cream, close to the editor's pointer colour
PAINT_TOP = (196, 104, 52)           # copper-orange metal-flake finish
PAINT_BOTTOM = (150, 66, 30)
LIGHT = np.array([-0.45, -0.62, 0.64])   # from the upper left, towards the viewer
LIGHT = LIGHT / np.linalg.norm(LIGHT)


# --- Geometry helpers ---------------------------------------------------------------------------

class Canvas:
    """Float RGB image (0..255) with pixel-centre coordinate grids."""

    def __init__(self, width, height, background):
        self.width, self.height = width, height
        ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
        self.x = xs + 0.5
        self.y = ys + 0.5
        self.rgb = np.empty((height, width, 3))
        self.rgb[:] = background

    def blend(self, colour, alpha):
        alpha = np.clip(alpha, 0.0, 1.0)[..., None]
        colour = np.asarray(colour, dtype=np.float64)
        self.rgb = self.rgb * (1.0 - alpha) + colour * alpha

    def multiply(self, factor, mask=None):
        factor = np.asarray(factor, dtype=np.float64)
        if factor.ndim == 2:
            factor = factor[..., None]
        if mask is None:
            self.rgb = self.rgb * factor
        else:
            m = np.clip(mask, 0.0, 1.0)[..., None]
            self.rgb = self.rgb * (1.0 - m + m * factor)


def circle_sd(c, cx, cy, r):
    return np.hypot(c.x - cx, c.y - cy) - r


def round_rect_sd(c, cx, cy, half_w, half_h, radius):
    qx = np.abs(c.x - cx) - (half_w - radius)
    qy = np.abs(c.y - cy) - (half_h - radius)
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return outside + inside - radius


def coverage(sd):
    return np.clip(0.5 - sd, 0.0, 1.0)


def smoothstep(e0, e1, v):
    t = np.clip((v - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def gaussian_blur(a, sigma):
    radius = int(math.ceil(sigma * 3))
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    k /= k.sum()
    padded = np.pad(a, radius, mode="edge")
    out = np.zeros_like(padded)
    for i, w in enumerate(k):
        out += w * np.roll(padded, i - radius, axis=1)
    padded = out
    out = np.zeros_like(padded)
    for i, w in enumerate(k):
        out += w * np.roll(padded, i - radius, axis=0)
    return out[radius:-radius, radius:-radius]


def shade_from_height(height, strength):
    """Lambert factor (1 on flat ground) for a height field lit from LIGHT."""
    gy, gx = np.gradient(height)
    nx, ny, nz = -gx * strength, -gy * strength, np.ones_like(height)
    n = np.sqrt(nx * nx + ny * ny + nz * nz)
    lambert = (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / n
    return lambert / LIGHT[2]


def specular_from_height(height, strength, power):
    gy, gx = np.gradient(height)
    nx, ny, nz = -gx * strength, -gy * strength, np.ones_like(height)
    n = np.sqrt(nx * nx + ny * ny + nz * nz)
    half = LIGHT + np.array([0.0, 0.0, 1.0])
    half /= np.linalg.norm(half)
    d = np.clip((nx * half[0] + ny * half[1] + nz * half[2]) / n, 0.0, 1.0)
    return d ** power


def lerp_colour(a, b, t):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    t = np.asarray(t, dtype=np.float64)[..., None]
    return a + (b - a) * t


# --- Text ---------------------------------------------------------------------------------------

def text_mask(c, text, font_file, size, cx, cy, tracking=0.0, oversample=4, skew=0.0):
    """Coverage mask of text centred at (cx, cy) (centre of the ink box)."""
    font = ImageFont.truetype(os.path.join(FONT_DIR, font_file), int(round(size * oversample)))
    advances = [font.getlength(ch) for ch in text]
    total = sum(advances) + tracking * oversample * (len(text) - 1)
    big_w = int(total + size * oversample * 2)
    big_h = int(size * oversample * 2.2)
    img = Image.new("L", (big_w, big_h), 0)
    draw = ImageDraw.Draw(img)
    pen = size * oversample
    for ch, adv in zip(text, advances):
        draw.text((pen, size * oversample * 0.4), ch, font=font, fill=255)
        pen += adv + tracking * oversample
    if skew:
        img = img.transform(img.size, Image.AFFINE, (1, skew, -skew * big_h * 0.5, 0, 1, 0), resample=Image.BICUBIC)
    box = img.getbbox()
    img = img.crop(box)
    w = img.width / oversample
    h = img.height / oversample
    left = cx - w / 2.0
    top = cy - h / 2.0
    # Place on the canvas grid with sub-pixel offset: pad in the oversampled domain, then reduce.
    ox = int(round((left - math.floor(left)) * oversample))
    oy = int(round((top - math.floor(top)) * oversample))
    cw = int(math.ceil(w + 2))
    ch_ = int(math.ceil(h + 2))
    canvas_big = Image.new("L", (cw * oversample, ch_ * oversample), 0)
    canvas_big.paste(img, (ox, oy))
    small = canvas_big.resize((cw, ch_), Image.BOX)
    mask = np.zeros((c.height, c.width))
    x0, y0 = int(math.floor(left)), int(math.floor(top))
    arr = np.asarray(small, dtype=np.float64) / 255.0
    x1, y1 = min(x0 + cw, c.width), min(y0 + ch_, c.height)
    mask[max(y0, 0):y1, max(x0, 0):x1] = arr[max(0, -y0):y1 - y0, max(0, -x0):x1 - x0]
    return mask


def print_ink(c, mask, colour=INK, opacity=1.0):
    """Screen-printed ink: a faint dark halo below, then the ink itself, very slightly raised."""
    halo = gaussian_blur(np.roll(mask, 1, axis=0), 1.2)
    c.multiply(1.0 - 0.28 * halo)
    c.blend(colour, mask * opacity)


# --- Parts --------------------------------------------------------------------------------------

def draw_enclosure(c, rng):
    cx, cy, hw, hh, radius = WIDTH / 2.0, HEIGHT / 2.0, WIDTH / 2.0 - 6.0, HEIGHT / 2.0 - 6.0, 38.0
    sd = round_rect_sd(c, cx, cy, hw, hh, radius)

    # Contact shadow on the margin.
    shadow = gaussian_blur(coverage(round_rect_sd(c, cx, cy + 4.0, hw, hh, radius)), 4.0)
    c.multiply(1.0 - 0.55 * shadow)

    inside = coverage(sd)
    ty = (c.y - 6.0) / (HEIGHT - 12.0)
    paint = lerp_colour(PAINT_TOP, PAINT_BOTTOM, smoothstep(0.0, 1.0, ty))
    # A broad soft sheen across the upper left, as on a painted box under a studio light.
    u = (c.x * 0.55 + c.y * 0.35) / 600.0
    sheen = np.exp(-((u - 0.42) ** 2) / 0.02)
    paint *= (1.0 + 0.10 * sheen)[..., None]
    # The sides fall off a little: the top face is slightly crowned.
    tx = (c.x - cx) / hw
    paint *= (1.0 - 0.07 * tx ** 4)[..., None]

    # Metal flake: fine luminance grain plus sparse glints.
    grain = gaussian_blur(rng.normal(0.0, 1.0, (HEIGHT, WIDTH)), 0.6)
    paint *= (1.0 + 0.035 * grain)[..., None]
    glints = (rng.random((HEIGHT, WIDTH)) > 0.9985).astype(np.float64)
    glints = gaussian_blur(glints, 0.5) * 2.0
    paint += (np.clip(glints, 0, 1) * 26.0)[..., None] * np.array([1.0, 0.85, 0.7])

    # Rounded edge of the folded enclosure.
    height = smoothstep(0.0, 18.0, -sd) * 14.0
    paint *= shade_from_height(height, 1.0)[..., None]
    paint += (specular_from_height(height, 1.0, 30.0) * 60.0)[..., None]
    c.rgb = c.rgb * (1.0 - inside[..., None]) + paint * inside[..., None]

    # A thin dark seam where the edge meets the margin.
    rim = coverage(sd) - coverage(sd + 1.2)
    c.multiply(1.0 - 0.5 * rim)
    return inside


def draw_screw(c, x, y, angle):
    r = 9.0
    shadow = gaussian_blur(coverage(circle_sd(c, x + 1.5, y + 2.5, r + 1.0)), 1.8)
    c.multiply(1.0 - 0.45 * shadow)
    sd = circle_sd(c, x, y, r)
    cov = coverage(sd)
    d = np.hypot(c.x - x, c.y - y)
    dome = np.sqrt(np.clip(1.0 - (d / (r + 2.0)) ** 2, 0.0, 1.0)) * 6.0
    shade = shade_from_height(dome, 1.0)
    metal = lerp_colour((120, 116, 110), (226, 222, 214), np.clip(shade - 0.35, 0, 1))
    metal += (specular_from_height(dome, 1.0, 40.0) * 80.0)[..., None]
    c.rgb = c.rgb * (1.0 - cov[..., None]) + metal * cov[..., None]
    # Cross recess.
    for a in (angle, angle + math.pi / 2.0):
        ux, uy = math.cos(a), math.sin(a)
        along = (c.x - x) * ux + (c.y - y) * uy
        across = -(c.x - x) * uy + (c.y - y) * ux
        slot = coverage(np.maximum(np.abs(along) - 5.6, np.abs(across) - 1.1))
        c.multiply(1.0 - 0.7 * slot * cov)
    ring = coverage(sd) - coverage(sd + 1.0)
    c.multiply(1.0 - 0.35 * ring)


def draw_scale(c, cx, cy):
    count = 11
    for i in range(count):
        a = KNOB_START_ANGLE + (KNOB_END_ANGLE - KNOB_START_ANGLE) * i / (count - 1)
        ux, uy = math.sin(a), -math.cos(a)
        major = i in (0, count // 2, count - 1)
        r0, r1 = (91.0, 104.0) if major else (93.0, 100.0)
        half_width = 1.7 if major else 1.15
        along = (c.x - cx) * ux + (c.y - cy) * uy
        across = -(c.x - cx) * uy + (c.y - cy) * ux
        sd = np.maximum(np.abs(along - (r0 + r1) / 2.0) - (r1 - r0) / 2.0, np.abs(across) - half_width)
        print_ink(c, coverage(sd))


def knob_layers(c, cx, cy, radius):
    """Knob body without pointer: returns (rgb, alpha, shadow alpha) over canvas c."""
    k = radius / 80.0
    dx, dy = c.x - cx, c.y - cy
    d = np.hypot(dx, dy)
    theta = np.arctan2(dy, dx)

    skirt_sd = d - radius
    face_r = 60.0 * k
    cap_r = 21.0 * k

    # Knurled skirt: a cone with fine ridges.
    ridges = 0.5 + 0.5 * np.cos(theta * 56.0)
    cone = smoothstep(radius, face_r, d)
    skirt_height = cone * 10.0 * k + ridges * 1.2 * k * (d > face_r + 2.0 * k)
    skirt_shade = shade_from_height(skirt_height, 1.0)
    base = np.array([30.0, 29.0, 28.0])
    rgb = np.ones(d.shape + (3,)) * base
    rgb *= np.clip(skirt_shade, 0.25, 2.2)[..., None]
    rgb += (specular_from_height(skirt_height, 1.0, 18.0) * 70.0)[..., None]

    # Satin top face, slightly domed, with fine concentric machining.
    face = coverage(d - face_r)
    dome = np.sqrt(np.clip(1.0 - (d / (face_r * 3.2)) ** 2, 0.0, 1.0)) * 30.0 * k
    face_shade = shade_from_height(dome, 1.0)
    machining = 1.0 + 0.05 * np.sin(d * 2.2 / k)
    face_rgb = np.ones(d.shape + (3,)) * np.array([24.0, 23.0, 23.0])
    face_rgb *= (face_shade * machining)[..., None]
    # Soft reflection of the studio light on the upper left of the face.
    hx, hy = cx - 0.38 * face_r, cy - 0.42 * face_r
    glow = np.exp(-(((c.x - hx) / (0.55 * face_r)) ** 2 + ((c.y - hy) / (0.35 * face_r)) ** 2))
    face_rgb += (glow * 34.0)[..., None]
    rgb = rgb * (1.0 - face[..., None]) + face_rgb * face[..., None]

    # Polished chamfer ring between skirt and face.
    ring = coverage(np.abs(d - face_r) - 1.3 * k)
    ring_light = 0.5 + 0.5 * np.cos(theta - math.atan2(LIGHT[1], LIGHT[0]))
    rgb = rgb * (1.0 - ring[..., None]) + lerp_colour((70, 68, 66), (205, 200, 192), ring_light) * ring[..., None]

    # Spun-aluminium centre cap, slightly recessed.
    cap = coverage(d - cap_r)
    conic = 0.5 + 0.5 * np.cos(2.0 * (theta - math.atan2(LIGHT[1], LIGHT[0])))
    spun = 1.0 + 0.04 * np.sin(d * 5.0 / k)
    cap_rgb = lerp_colour((118, 116, 112), (222, 220, 214), conic) * spun[..., None]
    cap_edge = coverage(np.abs(d - cap_r) - 1.0 * k)
    rgb = rgb * (1.0 - cap[..., None]) + cap_rgb * cap[..., None]
    rgb *= (1.0 - 0.55 * cap_edge)[..., None]

    alpha = coverage(skirt_sd)
    shadow = gaussian_blur(coverage(np.hypot(dx - 5.0 * k, dy - 9.0 * k) - radius), 6.0 * k)
    return rgb, alpha, shadow


def draw_knob(c, cx, cy):
    rgb, alpha, shadow = knob_layers(c, cx, cy, KNOB_RADIUS)
    c.multiply(1.0 - 0.55 * shadow)
    c.rgb = c.rgb * (1.0 - alpha[..., None]) + rgb * alpha[..., None]


def draw_led(c):
    x, y = LED_CENTRE
    d = np.hypot(c.x - x, c.y - y)
    # Chrome bezel around the lens, outside the radius that the editor darkens.
    bezel_outer = 22.5
    shadow = gaussian_blur(coverage(np.hypot(c.x - x - 1.5, c.y - y - 2.5) - bezel_outer), 2.0)
    c.multiply(1.0 - 0.45 * shadow)
    bezel = coverage(d - bezel_outer)
    torus = np.sqrt(np.clip(1.0 - ((d - 19.5) / 4.0) ** 2, 0.0, 1.0)) * 5.0
    bshade = shade_from_height(torus, 1.0)
    metal = lerp_colour((90, 88, 86), (235, 232, 226), np.clip(bshade - 0.3, 0, 1))
    metal += (specular_from_height(torus, 1.0, 30.0) * 90.0)[..., None]
    c.rgb = c.rgb * (1.0 - bezel[..., None]) + metal * bezel[..., None]

    # The lit lens stays inside radius 15.5 so that the dark disc hides every lit pixel.
    lens_r = 15.5
    lens = coverage(d - lens_r)
    t = np.clip(d / lens_r, 0.0, 1.0)
    lens_rgb = lerp_colour((255, 236, 214), (255, 48, 24), smoothstep(0.0, 0.55, t))
    lens_rgb = lerp_colour(lens_rgb, (150, 10, 6), smoothstep(0.55, 1.0, t))
    hx, hy = x - 5.0, y - 6.0
    spot = np.exp(-(((c.x - hx) / 3.2) ** 2 + ((c.y - hy) / 2.4) ** 2))
    lens_rgb += (spot * 120.0)[..., None]
    c.rgb = c.rgb * (1.0 - lens[..., None]) + lens_rgb * lens[..., None]


def draw_waves(c, y0, x_left, x_right):
    """Two voices drifting against each other: the product's idea in one line of graphics."""
    span = x_right - x_left
    for amplitude, phase, width, opacity in ((15.0, 0.0, 1.6, 1.0), (11.0, 2.1, 1.1, 0.6)):
        xs = np.linspace(x_left, x_right, 2400)
        ys = y0 + amplitude * np.sin(2.0 * math.pi * 2.5 * (xs - x_left) / span + phase)
        # Fade the ends so the lines start and finish softly.
        fade = smoothstep(0.0, 0.12, (xs - x_left) / span) * smoothstep(0.0, 0.12, (x_right - xs) / span)
        dist = np.full((c.height, c.width), 1e9)
        fade_at = np.zeros((c.height, c.width))
        band = slice(int(y0 - amplitude - 4), int(y0 + amplitude + 5))
        px, py = c.x[band], c.y[band]
        for i in range(0, len(xs), 1):
            dd = np.hypot(px - xs[i], py - ys[i])
            closer = dd < dist[band]
            dist[band] = np.where(closer, dd, dist[band])
            fade_at[band] = np.where(closer, fade[i], fade_at[band])
        print_ink(c, coverage(dist - width) * fade_at, opacity=opacity)


def draw_footswitch(c, rng):
    sx, sy, sw, sh = SWITCH_RECT
    cx, cy = sx + sw / 2.0, sy + sh / 2.0

    # The well: a dark recess whose floor covers the picture rectangle plus the press travel, so the
    # editor's shifted copy always lands on floor.
    well_hw, well_hh = sw / 2.0 + 10.0, sh / 2.0 + 11.0
    well_cy = cy + 2.0
    well_sd = round_rect_sd(c, cx, well_cy, well_hw, well_hh, 30.0)

    # Raised chrome frame around the well.
    frame_sd = round_rect_sd(c, cx, well_cy, well_hw + 9.0, well_hh + 9.0, 38.0)
    drop = gaussian_blur(coverage(round_rect_sd(c, cx + 2.0, well_cy + 4.0, well_hw + 9.0, well_hh + 9.0, 38.0)), 3.0)
    c.multiply(1.0 - 0.4 * drop)
    frame = coverage(frame_sd)
    t = np.clip(-frame_sd / 9.0, 0.0, 1.0)
    frame_height = np.sin(t * math.pi) * 5.0
    fshade = shade_from_height(frame_height, 1.0)
    frame_rgb = lerp_colour((96, 92, 88), (228, 224, 216), np.clip(fshade - 0.3, 0.0, 1.0))
    frame_rgb += (specular_from_height(frame_height, 1.0, 30.0) * 70.0)[..., None]
    c.rgb = c.rgb * (1.0 - frame[..., None]) + frame_rgb * frame[..., None]

    floor = coverage(well_sd)
    floor_rgb = np.ones((c.height, c.width, 3)) * np.array([30.0, 27.0, 25.0])
    floor_rgb *= (1.0 + 0.03 * gaussian_blur(rng.normal(0.0, 1.0, (c.height, c.width)), 0.7))[..., None]
    # Inner shadow along the walls, on the top and left mostly (light from the upper left).
    wall = gaussian_blur(1.0 - coverage(round_rect_sd(c, cx + 2.0, well_cy + 3.0, well_hw, well_hh, 30.0)), 4.0)
    floor_rgb *= (1.0 - 0.6 * wall)[..., None]
    c.rgb = c.rgb * (1.0 - floor[..., None]) + floor_rgb * floor[..., None]

    # The pad: brushed aluminium treadle with a ribbed rubber insert.
    pad_hw, pad_hh, pad_r = 134.0, 103.0, 24.0
    pad_cy = cy - 1.0
    pad_shadow = gaussian_blur(coverage(round_rect_sd(c, cx + 3.0, pad_cy + 6.0, pad_hw, pad_hh, pad_r)), 5.0)
    c.multiply(1.0 - 0.7 * pad_shadow * floor)
    pad_sd = round_rect_sd(c, cx, pad_cy, pad_hw, pad_hh, pad_r)
    pad = coverage(pad_sd)
    brushed = gaussian_blur(rng.normal(0.0, 1.0, (c.height, c.width)), 0.5)
    brushed = np.mean([np.roll(brushed, s, axis=1) for s in range(-12, 13)], axis=0) * 5.0
    bevel = smoothstep(0.0, 9.0, -pad_sd) * 8.0
    pshade = shade_from_height(bevel, 1.0)
    metal = np.ones((c.height, c.width, 3)) * np.array([176.0, 172.0, 166.0])
    vertical = 1.0 + 0.12 * np.cos((c.y - (pad_cy - pad_hh)) / (2 * pad_hh) * math.pi)
    metal *= (pshade * vertical * (1.0 + 0.05 * brushed))[..., None]
    metal += (specular_from_height(bevel, 1.0, 25.0) * 70.0)[..., None]
    c.rgb = c.rgb * (1.0 - pad[..., None]) + metal * pad[..., None]

    # Rubber insert sits slightly below the metal rim.
    ins_hw, ins_hh, ins_r = pad_hw - 17.0, pad_hh - 17.0, 12.0
    ins_sd = round_rect_sd(c, cx, pad_cy, ins_hw, ins_hh, ins_r)
    insert = coverage(ins_sd)
    lip = gaussian_blur(1.0 - coverage(round_rect_sd(c, cx + 1.5, pad_cy + 2.5, ins_hw, ins_hh, ins_r)), 2.0)
    period = 11.0
    phase = ((c.y - (pad_cy - ins_hh)) % period) / period
    rib = np.sin(np.clip(phase / 0.62, 0.0, 1.0) * math.pi) * 3.0
    rshade = shade_from_height(rib, 1.0)
    rubber = np.ones((c.height, c.width, 3)) * np.array([38.0, 36.0, 35.0])
    rubber *= np.clip(rshade, 0.3, 2.0)[..., None]
    rubber += (specular_from_height(rib, 1.0, 12.0) * 22.0)[..., None]
    rubber *= (1.0 - 0.6 * lip)[..., None]
    c.rgb = c.rgb * (1.0 - insert[..., None]) + rubber * insert[..., None]

    # A plain band across the middle of the rubber carries the debossed product mark.
    band_sd = round_rect_sd(c, cx, pad_cy, ins_hw - 18.0, 17.0, 8.0)
    band = coverage(band_sd)
    band_rgb = np.ones((c.height, c.width, 3)) * np.array([33.0, 31.0, 30.0])
    band_edge = gaussian_blur(1.0 - coverage(round_rect_sd(c, cx + 1.0, pad_cy + 1.5, ins_hw - 18.0, 17.0, 8.0)), 1.5)
    band_rgb *= (1.0 - 0.5 * band_edge)[..., None]
    c.rgb = c.rgb * (1.0 - band[..., None]) + band_rgb * band[..., None]
    mark = text_mask(c, "ORN-VESK", "DejaVuSans-Bold.ttf", 15.0, cx, pad_cy, tracking=5.0)
    c.multiply(1.0 - 0.5 * np.roll(mark, -1, axis=0))
    c.blend((84, 80, 76), mark * 0.9)


def render_pedal(path):
    rng = np.random.default_rng(0x0E5C)
    c = Canvas(WIDTH, HEIGHT, EDITOR_MARGIN)
    draw_enclosure(c, rng)

    # Printed frame line around the face.
    frame = round_rect_sd(c, WIDTH / 2.0, HEIGHT / 2.0, WIDTH / 2.0 - 26.0, HEIGHT / 2.0 - 26.0, 22.0)
    print_ink(c, coverage(np.abs(frame) - 0.9), opacity=0.55)

    for x, y, a in ((44.0, 86.0, 0.3), (562.0, 86.0, 1.1), (44.0, 1046.0, 0.8), (562.0, 1046.0, 0.05)):
        draw_screw(c, x, y, a)

    for centre in (RATE_CENTRE, DEPTH_CENTRE):
        draw_scale(c, *centre)
        draw_knob(c, *centre)
    draw_led(c)

    for label, centre in (("RATE", RATE_CENTRE), ("DEPTH", DEPTH_CENTRE)):
        print_ink(c, text_mask(c, label, "DejaVuSans-Bold.ttf", 22.0, centre[0], 276.0, tracking=5.0))

    # Name block.
    print_ink(c, text_mask(c, "Orn-Vesk", "DejaVuSerif-BoldItalic.ttf", 96.0, WIDTH / 2.0, 430.0, tracking=-1.0))
    print_ink(c, text_mask(c, "ANALOG CHORUS", "DejaVuSans-Bold.ttf", 21.0, WIDTH / 2.0, 500.0, tracking=7.0))
    draw_waves(c, 585.0, 96.0, 510.0)

    draw_footswitch(c, rng)

    print_ink(c, text_mask(c, "TAMSELWORKS", "DejaVuSans-Bold.ttf", 15.0, WIDTH / 2.0, 1012.0, tracking=6.0),
              opacity=0.85)

    out = np.clip(np.round(c.rgb), 0, 255).astype(np.uint8)
    Image.fromarray(out, "RGB").save(path, optimize=True)


def render_knob(path):
    size = 400
    c = Canvas(size, size, (0, 0, 0))
    radius = 152.0
    centre = size / 2.0 - 9.0
    rgb, alpha, shadow = knob_layers(c, centre, centre, radius)
    # Pointer in the editor's proportions and colour, at 12 o'clock.
    k = radius / 80.0 * 88.0
    pointer = coverage(np.maximum(np.abs(c.x - centre) - 0.035 * k, np.abs(c.y - (centre - 0.44 * k)) - 0.14 * k))
    rgb = rgb * (1.0 - pointer[..., None]) + np.array([242.0, 238.0, 230.0]) * pointer[..., None]
    shadow_alpha = 0.5 * shadow
    out_alpha = alpha + shadow_alpha * (1.0 - alpha)
    safe = np.maximum(out_alpha, 1e-6)
    colour = rgb * (alpha / safe)[..., None]
    pixels = np.dstack([np.clip(np.round(colour), 0, 255), np.clip(np.round(out_alpha * 255.0), 0, 255)])
    Image.fromarray(pixels.astype(np.uint8), "RGBA").save(path, optimize=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources")
    for name, render in (("PedalBackground.png", render_pedal), ("KnobIsolated.png", render_knob)):
        target = os.path.join(folder, name)
        temporary = target + ".tmp.png"
        render(temporary)
        os.replace(temporary, target)
        print("wrote %s (%d bytes)" % (target, os.path.getsize(target)))


if __name__ == "__main__":
    main()
