#!/usr/bin/python3
"""The same stamping composition done with Pillow, as a yardstick for the C++ one.

Usage: pillow_estampar.py <photo> <workdir> <resources static/> <font> <calls>
Prints "ms=<time per call> rss_mb=<peak resident set>" for apply_seal (all overlays)
followed by add_quality(850).
"""
import os
import resource
import sys
import time

from PIL import Image, ImageDraw, ImageFilter, ImageFont

LANCZOS = Image.LANCZOS


def feathered_band(w, h, alpha, feather):
    feather = max(0, min(feather, h // 2))
    band = Image.new("RGBA", (w, h), (0, 0, 0, alpha))
    d = ImageDraw.Draw(band)
    for i in range(feather):
        a = alpha * (i + 1) // (feather + 1)
        d.line([(0, i), (w, i)], fill=(0, 0, 0, a))
        d.line([(0, h - 1 - i), (w, h - 1 - i)], fill=(0, 0, 0, a))
    return band


def add_brand_logo(canvas, static):
    side = canvas.width
    logo = Image.open(os.path.join(static, "logo_zelvaran.png")).convert("RGBA")
    lw = max(1, int(side * 0.74))
    lh = max(1, int(lw * logo.height / logo.width))
    logo = logo.resize((lw, lh), LANCZOS)
    x = (side - lw) // 2
    y = max(0, int(side * 0.025))
    m = max(3, int(side * 0.012))
    top, bottom = max(0, y - m), min(canvas.height, y + lh + m)
    if bottom - top > 0:
        canvas.alpha_composite(feathered_band(side, bottom - top, 178, max(3, (bottom - top) // 5)), (0, top))
    shadow = Image.new("RGBA", logo.size, (0, 0, 0, 0))
    shadow.putalpha(logo.getchannel("A").point(lambda a: int(a * 0.8)))
    layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    off = max(3, side // 150)
    layer.paste(shadow, (x + off, y + off))
    layer = layer.filter(ImageFilter.GaussianBlur(max(4, side // 90)))
    canvas.alpha_composite(layer)
    canvas.alpha_composite(logo, (x, y))
    return canvas


def plate_rect(cw, ch):
    s = cw / 1024
    pw, ph = max(1, round(490 * s)), max(1, round(105 * s))
    return cw - round(14 * s) - pw, ch - round(49 * s) - ph, pw, ph


def add_uec_frame(canvas, static):
    art = Image.open(os.path.join(static, "marco_uec.png")).convert("RGBA")
    cw, ch = canvas.size
    s = cw / 1024
    hh, sw, bh = max(1, round(233 * s)), max(1, round(100 * s)), max(1, round(100 * s))

    def put(box, size, pos):
        canvas.alpha_composite(art.crop(box).resize(size, LANCZOS), pos)

    put((0, 0, 1024, 233), (cw, hh), (0, 0))
    mh = max(0, ch - hh - bh)
    if mh > 0:
        put((0, 233, 100, 924), (sw, mh), (0, hh))
        put((924, 233, 1024, 924), (sw, mh), (cw - sw, hh))
    put((0, 924, 100, 1024), (sw, bh), (0, ch - bh))
    put((924, 924, 1024, 1024), (sw, bh), (cw - sw, ch - bh))
    mw = max(0, cw - 2 * sw)
    if mw > 0:
        put((100, 924, 300, 1024), (mw, bh), (sw, ch - bh))
    px, py, pw, ph = plate_rect(cw, ch)
    put((520, 870, 1010, 975), (pw, ph), (max(0, px), max(0, py)))
    return canvas


def apply_seal(src, dest, static):
    img = Image.open(src).convert("RGBA")
    side = max(img.size)
    frame = max(6, int(side * 0.045))
    canvas = Image.new("RGBA", (side, side), (0, 0, 0, 255))
    avail = side - 2 * frame
    scale = min(avail / img.width, avail / img.height)
    nw, nh = max(1, int(img.width * scale)), max(1, int(img.height * scale))
    img = img.resize((nw, nh), LANCZOS)
    canvas.paste(img, ((side - nw) // 2, frame + (avail - nh) // 2))
    seal = Image.open(os.path.join(static, "warranty_seal.png")).convert("RGBA")
    sw = max(48, int(side * 0.22))
    sh = int(sw * seal.height / seal.width)
    seal = seal.resize((sw, sh), LANCZOS)
    m = int(side * 0.03)
    x, y = m, side - sh - m
    cx, cy, r = x + sw // 2, y + sh // 2, sw // 2 + max(3, frame // 3)
    ImageDraw.Draw(canvas).ellipse([cx - r, cy - r, cx + r, cy + r], fill=(0, 0, 0, 255))
    canvas.alpha_composite(seal, (x, y))
    add_brand_logo(canvas, static)
    add_uec_frame(canvas, static)
    canvas.convert("RGB").save(dest, "JPEG", quality=90)
    return dest


def add_quality(src, dest, q, font_path):
    img = Image.open(src).convert("RGBA")
    side = min(img.size)
    color = (190, 120, 255)
    text = "Q %d" % q
    px_, py_, pw, ph = plate_rect(*img.size)
    fs = max(20, int(side * 0.075))
    font = ImageFont.truetype(font_path, fs)
    px, py = max(8, round(side * 0.016)), max(6, round(side * 0.012))
    panel_h = int(fs * 1.15) + 2 * py
    gap = max(2, side // 250)
    bottom = py_ - gap
    top = bottom - panel_h
    right = px_ + pw
    left = max(0, round(right - font.getlength(text) - 2 * px))
    overlay = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(overlay).rounded_rectangle([left, top, right, bottom], radius=max(4, panel_h // 4),
                                             fill=(0, 0, 0, 128))
    img.alpha_composite(overlay)
    anchor = (right - px, (top + bottom) // 2)
    off = max(2, side // 220)
    shadow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(shadow).text((anchor[0] + off, anchor[1] + off), text, font=font,
                                fill=(0, 0, 0, 230), anchor="rm")
    img.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(max(1, side // 400))))
    glow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(glow).text(anchor, text, font=font, fill=tuple(min(255, c + 30) for c in color) + (255,),
                              anchor="rm")
    glow = glow.filter(ImageFilter.GaussianBlur(max(3, side // 90)))
    img.alpha_composite(glow)
    img.alpha_composite(glow)
    face = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ImageDraw.Draw(face).text(anchor, text, font=font, fill=color + (255,), anchor="rm",
                              stroke_width=max(1, side // 500), stroke_fill=tuple(c // 3 for c in color))
    img.alpha_composite(face)
    img.convert("RGB").save(dest, "JPEG", quality=92)
    return dest


def main():
    photo, work, static, font, calls = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    os.makedirs(work, exist_ok=True)
    times = []
    for _ in range(calls):
        t0 = time.perf_counter()
        stamped = apply_seal(photo, os.path.join(work, "stamped_foto.jpg"), static)
        add_quality(stamped, os.path.join(work, "stamped_foto_q850.jpg"), 850, font)
        times.append(time.perf_counter() - t0)
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print("ms=%.1f rss_mb=%.1f" % (1000 * sum(times) / len(times), rss))


if __name__ == "__main__":
    main()
