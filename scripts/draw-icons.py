#!/usr/bin/env python3
"""Draws the program's icons into sorvanite/app/resources/icons/.

Every picture is 128 x 128 pixels and made here from simple shapes with
ImageMagick's `convert` (drawing primitives passed inline), so that the icons
can be changed and drawn again:

    python3 scripts/draw-icons.py

The output is reproducible: no time stamps and no other metadata are written.
"""

import math
import os
import subprocess
import sys
import tempfile

SIZE = 128
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "sorvanite", "app", "resources", "icons")

BLUE, BLUE_DARK = "#2f6db5", "#1b4478"
GREEN, GREEN_DARK = "#3fa53f", "#226b22"
RED, RED_DARK = "#d03a3a", "#8a1c1c"
PAPER, PAPER_EDGE, PAPER_FOLD = "#fbfbf8", "#5a5a5a", "#d8d8d2"
INK = "#9a9a9a"

# Keeps the files byte for byte the same from one run to the next.
PNG_OPTIONS = ["-strip", "-define", "png:exclude-chunks=date,time", "-depth", "8"]


def convert(mvg, target, extra=()):
    command = ["convert", "-size", f"{SIZE}x{SIZE}", "xc:none", "-draw", mvg, *extra, *PNG_OPTIONS, "PNG32:" + target]
    subprocess.run(command, check=True)


def points(coordinates):
    return " ".join(f"{x:.2f},{y:.2f}" for x, y in coordinates)


def outlined_stroke(shape, color, dark, width, border=4):
    """A thick line drawn twice: a darker, wider one below gives it an edge."""
    return (f"fill none stroke-linecap round stroke-linejoin round "
            f"stroke '{dark}' stroke-width {width + 2 * border} {shape} "
            f"stroke '{color}' stroke-width {width} {shape} ")


def page(right=96):
    """A sheet of paper with a folded corner and a few lines of text."""
    fold = 24
    sheet = [(20, 8), (right - fold, 8), (right, 8 + fold), (right, 118), (20, 118)]
    mvg = (f"stroke '{PAPER_EDGE}' stroke-width 4 stroke-linejoin round fill '{PAPER}' "
           f"polygon {points(sheet)} "
           f"fill '{PAPER_FOLD}' polygon {points([(right - fold, 8), (right - fold, 8 + fold), (right, 8 + fold)])} "
           f"stroke '{INK}' stroke-width 5 stroke-linecap round ")
    for y in (50, 64, 78, 92):
        mvg += f"line 34,{y} {right - 16},{y} "
    return mvg


def arrow_right(x0, x1, y, shaft, head):
    """An arrow from x0 to x1 at height y; `shaft` and `head` are half heights."""
    neck = x1 - head
    return [(x0, y - shaft), (neck, y - shaft), (neck, y - head), (x1, y), (neck, y + head),
            (neck, y + shaft), (x0, y + shaft)]


def magnifier(cx, cy, r, lens_width, handle_width, handle_length):
    d = 1 / math.sqrt(2)
    x0, y0 = cx + r * d, cy + r * d
    x1, y1 = x0 + handle_length * d, y0 + handle_length * d
    return (f"stroke-linecap round stroke '#3a3a3a' stroke-width {handle_width + 4} line {x0:.1f},{y0:.1f} {x1:.1f},{y1:.1f} "
            f"stroke '#6b4a2b' stroke-width {handle_width} line {x0 + 3:.1f},{y0 + 3:.1f} {x1:.1f},{y1:.1f} "
            f"fill '#d8ecffd0' stroke '#3a3a3a' stroke-width {lens_width} circle {cx},{cy} {cx + r},{cy} "
            f"fill none stroke '#ffffffb0' stroke-width {lens_width / 2:.1f} "
            f"arc {cx - r * 0.6:.1f},{cy - r * 0.6:.1f} {cx + r * 0.6:.1f},{cy + r * 0.6:.1f} 200,260 ")


def plus(cx, cy, arm, half):
    return [(cx - half, cy - arm), (cx + half, cy - arm), (cx + half, cy - half), (cx + arm, cy - half),
            (cx + arm, cy + half), (cx + half, cy + half), (cx + half, cy + arm), (cx - half, cy + arm),
            (cx - half, cy + half), (cx - arm, cy + half), (cx - arm, cy - half), (cx - half, cy - half)]


def gear(cx, cy, outer, inner, teeth):
    corners = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step
        for offset, radius in ((-0.30, inner), (-0.17, outer), (0.17, outer), (0.30, inner)):
            angle = a + offset * step * 1.6
            corners.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return corners


def draw_arrows():
    left = [(SIZE - x, y) for x, y in arrow_right(14, 114, 64, 20, 46)]
    mvg = f"fill '{BLUE}' stroke '{BLUE_DARK}' stroke-width 5 stroke-linejoin round polygon {points(left)}"
    convert(mvg, os.path.join(OUT, "1left.png"))
    convert(mvg, os.path.join(OUT, "1right.png"), ["-flop"])


def draw_signs():
    convert(f"fill '{GREEN}' stroke '{GREEN_DARK}' stroke-width 5 stroke-linejoin round polygon {points(plus(64, 64, 50, 14))}",
            os.path.join(OUT, "add.png"))
    convert(f"fill '{RED}' stroke '{RED_DARK}' stroke-width 5 roundrectangle 14,50 114,78 6,6",
            os.path.join(OUT, "list-remove.png"))
    convert(outlined_stroke("polyline 20,68 50,98 108,30", GREEN, GREEN_DARK, 20), os.path.join(OUT, "ok.png"))
    convert(outlined_stroke("line 26,26 102,102", RED, RED_DARK, 20)
            + outlined_stroke("line 102,26 26,102", RED, RED_DARK, 20)
            # the second bar's edge must not cut through the first bar
            + f"stroke '{RED}' stroke-width 20 fill none stroke-linecap butt line 54,54 74,74",
            os.path.join(OUT, "notok.png"))
    convert(f"fill '{RED}' stroke '{RED_DARK}' stroke-width 5 circle 64,64 64,8 "
            "fill none stroke white stroke-width 14 stroke-linecap round line 42,42 86,86 line 86,42 42,86",
            os.path.join(OUT, "button_cancel.png"))
    shape = [(6, 64), (40, 22), (120, 22), (120, 106), (40, 106)]
    convert(f"fill '#ececec' stroke '#4a4a4a' stroke-width 5 stroke-linejoin round polygon {points(shape)} "
            f"fill none stroke '{RED}' stroke-width 11 stroke-linecap round line 60,44 98,84 line 98,44 60,84",
            os.path.join(OUT, "clear-left.png"))


def draw_help():
    convert(f"fill '{BLUE}' stroke '{BLUE_DARK}' stroke-width 5 circle 64,64 64,8 "
            "fill none stroke white stroke-width 14 stroke-linecap round stroke-linejoin round "
            "arc 44,24 84,64 190,425 polyline 72,62 64,70 64,80 "
            "fill white stroke none circle 64,101 64,109",
            os.path.join(OUT, "help.png"))


def draw_reload():
    cx, cy, r = 64, 64, 40
    start, end = math.radians(-60), math.radians(200)
    sx, sy = cx + r * math.cos(start), cy + r * math.sin(start)
    ex, ey = cx + r * math.cos(end), cy + r * math.sin(end)
    tangent = (-math.sin(end), math.cos(end))
    normal = (math.cos(end), math.sin(end))
    head = [(ex + 22 * tangent[0], ey + 22 * tangent[1]),
            (ex + 20 * normal[0], ey + 20 * normal[1]),
            (ex - 20 * normal[0], ey - 20 * normal[1])]
    arc = f"path 'M {sx:.2f},{sy:.2f} A {r},{r} 0 1 1 {ex:.2f},{ey:.2f}'"
    convert(outlined_stroke(arc, GREEN, GREEN_DARK, 14, 3)
            + f"fill '{GREEN}' stroke '{GREEN_DARK}' stroke-width 3 stroke-linejoin round polygon {points(head)}",
            os.path.join(OUT, "reload.png"))


def draw_settings():
    convert(f"fill '#8c96a3' stroke '#3c4450' stroke-width 4 stroke-linejoin round "
            f"polygon {points(gear(64, 64, 58, 44, 8))} "
            "fill '#b9c2cc' stroke '#3c4450' stroke-width 3 circle 64,64 64,32 "
            "fill none stroke '#3c4450' stroke-width 4 circle 64,64 64,50 "
            "fill '#f4f4f4' circle 64,64 64,52",
            os.path.join(OUT, "settings.png"))


def draw_find():
    convert(magnifier(52, 52, 34, 10, 16, 46), os.path.join(OUT, "find.png"))


def draw_pages():
    convert(page() + f"stroke '{GREEN_DARK}' stroke-width 3 fill '{GREEN}' circle 94,96 94,70 "
            f"fill white stroke none polygon {points(plus(94, 96, 16, 5))}",
            os.path.join(OUT, "filenew.png"))
    convert(page() + magnifier(82, 84, 20, 7, 11, 22), os.path.join(OUT, "filefind.png"))
    convert(page(84) + f"fill '{BLUE}' stroke '{BLUE_DARK}' stroke-width 4 stroke-linejoin round "
            f"polygon {points(arrow_right(50, 124, 80, 11, 26))}",
            os.path.join(OUT, "fileexport.png"))


def draw_person():
    d = 1 / math.sqrt(2)
    tip_base = (88, 98)
    tip = (tip_base[0] - 16 * d, tip_base[1] + 16 * d)
    wood = [(tip_base[0] + 8 * d, tip_base[1] + 8 * d), (tip_base[0] - 8 * d, tip_base[1] - 8 * d)]
    convert(f"fill '{BLUE}' stroke '{BLUE_DARK}' stroke-width 4 path 'M 10,120 C 10,74 96,74 96,120 Z' "
            "fill '#f1c48f' stroke '#8a5a2c' stroke-width 4 circle 53,42 53,16 "
            # a pencil: the user's details can be changed
            f"stroke none fill '#f3d9a8' polygon {points([wood[0], wood[1], tip])} "
            f"fill '#333333' polygon {points([tip, (tip[0] + 6 * d + 4 * d, tip[1] - 6 * d + 4 * d), (tip[0] + 6 * d - 4 * d, tip[1] - 6 * d - 4 * d)])} "
            "fill none stroke-linecap butt stroke '#7a5200' stroke-width 20 line 88,98 118,68 "
            "stroke '#f2b530' stroke-width 14 line 88,98 118,68 "
            "stroke '#e58a9a' stroke-width 14 line 116,70 122,64",
            os.path.join(OUT, "edituser.png"))


def draw_exit():
    convert("fill '#8a5630' stroke '#4a2c16' stroke-width 4 rectangle 16,10 78,118 "
            "fill '#c08a5a' stroke '#4a2c16' stroke-width 3 rectangle 26,20 68,108 "
            "fill '#e8c46a' stroke '#4a2c16' stroke-width 2 circle 60,66 60,71 "
            f"fill '{GREEN}' stroke '{GREEN_DARK}' stroke-width 4 stroke-linejoin round "
            f"polygon {points(arrow_right(52, 124, 66, 10, 26))}",
            os.path.join(OUT, "exit.png"))


def draw_spinner():
    """Eight dots, a bright head with a fading tail, turning in four frames."""
    frames = []
    with tempfile.TemporaryDirectory() as tmp:
        for frame in range(4):
            mvg = "stroke none "
            for dot in range(8):
                age = (dot - 2 * frame) % 8          # 0: the head of the turning tail
                shade = 60 + age * 24
                angle = math.radians(-90 - 45 * dot)
                x, y = 64 + 44 * math.cos(angle), 64 + 44 * math.sin(angle)
                radius = 13 - age * 0.8
                mvg += f"fill 'rgb({shade // 3},{shade // 2 + 40},{min(255, shade + 90)})' circle {x:.2f},{y:.2f} {x + radius:.2f},{y:.2f} "
            target = os.path.join(tmp, f"frame{frame}.png")
            convert(mvg, target)
            frames.append(target)
        # GIF knows only full or no transparency.
        subprocess.run(["convert", "-delay", "12", "-dispose", "Background", "-loop", "0", *frames,
                        "-channel", "A", "-threshold", "50%", "+channel", "-strip",
                        os.path.join(OUT, "load.gif")], check=True)


def pie(cx, cy, r, first, last):
    """A slice of a circle as a polygon (angles in degrees, clockwise on screen)."""
    corners = [(cx, cy)]
    for step in range(17):
        angle = math.radians(first + (last - first) * step / 16)
        corners.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return corners


def draw_program_icon():
    """The program: a disc in front of a book on a blue tile."""
    target = os.path.join(OUT, "128x128", "sorvanite.png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    # The gradient fill stays in its own context: it would colour all that follows.
    tile = ("push graphic-context push defs push gradient 'tile' linear 0,0 0,128 "
            "stop-color '#4f92e0' 0 stop-color '#16325e' 1 pop gradient pop defs "
            "fill 'url(#tile)' stroke '#0d2143' stroke-width 2 roundrectangle 3,3 124,124 24,24 pop graphic-context ")
    book = ("fill '#00000040' stroke none roundrectangle 21,23 59,111 4,4 "
            "fill '#d9822b' stroke '#5e2c08' stroke-width 2 roundrectangle 16,18 54,106 4,4 "
            "fill '#b8661f' stroke none rectangle 17,19 24,105 "
            "fill none stroke '#fbe3b8' stroke-width 3 line 28,32 48,32 line 28,92 48,92 "
            "fill '#fbe3b8' stroke none rectangle 30,44 46,60 ")
    cx, cy, r = 80, 78, 38
    disc = f"fill '#00000050' stroke none circle {cx + 3},{cy + 4} {cx + 3 + r},{cy + 4} "
    # Rings from a darker rim to a bright middle stand in for a radial gradient.
    rings = 10
    for ring in range(rings):
        radius = r - ring * (r - 14) / rings
        level = 150 + ring * 10
        disc += f"fill 'rgb({level},{level + 8},{min(255, level + 18)})' circle {cx},{cy} {cx + radius:.1f},{cy} "
    disc += f"fill none stroke '#4b5563' stroke-width 2 circle {cx},{cy} {cx + r},{cy} stroke none "
    for first, last, colour in ((200, 245, "#ffffff90"), (20, 65, "#ffffff70"),
                                (245, 262, "#8fd8ff70"), (65, 82, "#ffb0e070")):
        disc += f"fill '{colour}' polygon {points(pie(cx, cy, r - 3, first, last))} "
    disc += (f"fill '#e8edf2' stroke '#6b7683' stroke-width 2 circle {cx},{cy} {cx + 14},{cy} "
             f"fill '#1f4377' stroke '#4b5563' stroke-width 2 circle {cx},{cy} {cx + 6},{cy}")
    convert(tile + book + disc, target)


def main():
    if subprocess.run(["convert", "-version"], capture_output=True).returncode != 0:
        sys.exit("ImageMagick's convert is needed")
    os.makedirs(OUT, exist_ok=True)
    draw_arrows()
    draw_signs()
    draw_help()
    draw_reload()
    draw_settings()
    draw_find()
    draw_pages()
    draw_person()
    draw_exit()
    draw_spinner()
    draw_program_icon()


if __name__ == "__main__":
    main()
