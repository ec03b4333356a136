#!/usr/bin/env python3
"""Draws the interface images named in NAMES as flat SVG.

One style throughout: plain fills, no gradients; the skin's blues (normal
44,163,225), hover lighter, press darker, disabled grey. Every name in NAMES
must match a drawing rule below, else generation fails.

  generate.py --static DIR   writes the still images (kept in the repository)
  generate.py --frames DIR   writes the animation frames (made at build time)
  generate.py --list-frames  prints the frame names, one a line
  generate.py --check DIR    fails when DIR's still images differ from the drawings
"""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = "#2ca3e1"     # normal
LIGHT = "#5bbefb"    # hover: lighter
DARK = "#166b97"     # pressed: darker
GREY = "#c4c4c4"     # disabled
TEXT = "#444444"
PANEL = "#fafafa"
LINE = "#dcdcdc"
SILVER = "#f7f7f7"
WHITE = "#ffffff"


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{body}</svg>\n')


def fmt(v):
    return f"{v:.3f}".rstrip("0").rstrip(".")


# ---- glyphs on a 24 x 24 grid; {c} is the glyph colour -------------------

def stroke(d, width=2):
    return (f'<path d="{d}" fill="none" stroke="{{c}}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d):
    return f'<path d="{d}" fill="{{c}}"/>'


GLYPHS = {
    # mirroring window's side tool box
    "pin_on": fill("M9 4H15L14 10L17.5 13.5H6.5L10 10Z") + stroke("M12 13.5V20M4.5 4.5L19.5 19.5"),
    "opacity": stroke("M6 12a6 6 0 1 0 12 0a6 6 0 1 0 -12 0", 1.8) + fill("M12 6a6 6 0 0 1 0 12Z"),
    "minimize": stroke("M6 12H18"),
    "close": stroke("M7 7L17 17M17 7L7 17"),
    "maximize": stroke("M6.5 6.5H17.5V17.5H6.5Z"),
    "edit": stroke("M6 18L7 14L15 6L18 9L10 17ZM13 8L16 11"),
    "prev": fill("M17 6.5V17.5L9 12Z") + stroke("M7 6.5V17.5"),
    "next": fill("M7 6.5V17.5L15 12Z") + stroke("M17 6.5V17.5"),
    "play": fill("M8 5.5V18.5L18.5 12Z"),
    "pause": fill("M7 6H10.5V18H7ZM13.5 6H17V18H13.5Z"),
    "volume": fill("M4.5 9.5H8.5L13 5.5V18.5L8.5 14.5H4.5Z") + stroke("M16 9Q18.5 12 16 15M18.5 6.5Q23 12 18.5 17.5"),
    "back": stroke("M15 5.5L8.5 12L15 18.5"),
    "call": fill("M7.5 4.5H10L11.2 8.8L9.2 10.4Q10.8 13.4 13.6 14.8L15.2 12.8L19.5 14V16.5Q19.5 19.5 16.5 19.5"
                 "Q5 18.5 4.5 7.5Q4.5 4.5 7.5 4.5Z"),
    "reply": stroke("M10 6.5L5 11.5L10 16.5M5 11.5H14Q19 11.5 19 16.5V18"),
    "expand_down": stroke("M7 10L12 15L17 10"),
    "expand_up": stroke("M7 14L12 9L17 14"),
    "quick": stroke("M4 7.5H20V16.5H4Z", 1.6) + fill("M6.5 9.5h2v2h-2zM10 9.5h2v2h-2zM13.5 9.5h2v2h-2zM8 13h8v1.5h-8z"),
    "quick_r": stroke("M4 7.5H20V16.5H4Z", 1.6) + stroke("M10.5 9.5L13 12L10.5 14.5"),
    "kms": stroke("M3 9H15V17H3ZM17 8.5H21V15.5H17Z", 1.6) + fill("M5 11h2v1.5h-2zM8 11h2v1.5h-2zM11 11h2v1.5h-2zM6 14h6v1.5h-6z"),
    "pin": fill("M9 4H15L14 10L17.5 13.5H6.5L10 10Z") + stroke("M12 13.5V20"),
    "rotate_le": stroke("M7.5 8.5A6.5 6.5 0 1 1 6 14") + fill("M4 5L9 6.5L5.5 10.5Z"),
    "rotate_ri": stroke("M16.5 8.5A6.5 6.5 0 1 0 18 14") + fill("M20 5L15 6.5L18.5 10.5Z"),
    "capture": stroke("M4 8.5H20V19H4ZM9 8.5L10.5 5.5H13.5L15 8.5", 1.8) + stroke("M9.2 13.7a2.8 2.8 0 1 0 5.6 0a2.8 2.8 0 1 0 -5.6 0", 1.8),
    "folder": stroke("M4 6.5H10L12 8.5H20V18.5H4Z"),
    "globe": stroke("M5 12a7 7 0 1 0 14 0a7 7 0 1 0 -14 0M12 5Q8.5 12 12 19Q15.5 12 12 5M5 12H19", 1.6),
    "symmetric": stroke("M3.5 6H10.5V18H3.5ZM13.5 6H20.5V18H13.5Z", 1.8),
    "fullsize": stroke("M5 9.5V5H9.5M14.5 5H19V9.5M19 14.5V19H14.5M9.5 19H5V14.5"),
    "menu": stroke("M5 7H19M5 12H19M5 17H19"),
    "appswitch": stroke("M5 9H15V19H5ZM9 9V5H19V15H15", 1.8),
    "home": stroke("M4.5 12L12 5L19.5 12M7 10V19H17V10"),
    "hide": stroke("M7 7L12 12L17 7M7 12.5L12 17.5L17 12.5"),
    "hotspot": fill("M10.5 16a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0z") + stroke("M8.5 12.5A5 5 0 0 1 15.5 12.5M5.5 9.5A9 9 0 0 1 18.5 9.5"),
    "chevron_right": stroke("M10 6.5L15.5 12L10 17.5"),
    "chevron_left": stroke("M14 6.5L8.5 12L14 17.5"),
    "text": stroke("M6.5 6.5H17.5M12 6.5V18.5"),
    "square": stroke("M6.5 6.5H17.5V17.5H6.5Z"),
    "back_key": stroke("M9 7.5L5 11.5L9 15.5M5 11.5H15Q19 11.5 19 15.5Q19 18.5 15 18.5H11"),
    "clear": fill("M6.5 12a5.5 5.5 0 1 0 11 0a5.5 5.5 0 1 0 -11 0z")
             + '<path d="M9.8 9.8L14.2 14.2M14.2 9.8L9.8 14.2" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round"/>',
    "block": stroke("M7 16V11A5 5 0 0 1 17 11V16L18.5 17.5H5.5ZM10.5 19.5H13.5M5 5L19 19", 1.8),
    "misscall": fill("M7.5 4.5H10L11.2 8.8L9.2 10.4Q10.8 13.4 13.6 14.8L15.2 12.8L19.5 14V16.5Q19.5 19.5 16.5 19.5"
                     "Q5 18.5 4.5 7.5Q4.5 4.5 7.5 4.5Z") + stroke("M14.5 4.5L19.5 9.5M19.5 5V9.5H15", 1.6),
    "message": stroke("M4.5 6H19.5V15.5H10L6 19V15.5H4.5Z", 1.8),
    "alarm": stroke("M5.5 12.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0M12 9V12.5L14.5 14M5 6L8 3.8M19 6L16 3.8", 1.8),
    "received": stroke("M12 4.5V14M7.5 10L12 14.5L16.5 10M5 15.5V19H19V15.5", 1.8),
}

# base name -> glyph, natural width, height
BASES = {
    "dash_btn_minimize": ("minimize", 24, 24),
    "dash_btn_close": ("close", 24, 24), "dash_btn_edit": ("edit", 24, 24),
    "noti_icon_close": ("close", 16, 16), "noti_icon_minimize": ("minimize", 16, 16),
    "pss_quick_btn": ("quick", 24, 24), "pss_quick_r_btn": ("quick_r", 24, 24),
    "dashboard_tips_icon_close": ("close", 16, 16), "music_btn_close": ("close", 16, 16),
    "music_icon_prev": ("prev", 24, 24), "music_icon_play": ("play", 24, 24),
    "music_icon_pause": ("pause", 24, 24), "music_icon_next": ("next", 24, 24),
    "music_icon_volume": ("volume", 24, 24), "call_icon_back": ("back", 24, 24),
    "call_icon_close": ("close", 24, 24), "Dashboard_noti_call": ("call", 24, 24),
    "dashboard_noti_reply": ("reply", 24, 24), "dashboard_expand_down": ("expand_down", 16, 16),
    "dashboard_expand_up": ("expand_up", 16, 16),
    "full_size": ("fullsize", 40, 40), "full_rotate_le": ("rotate_le", 40, 40),
    "full_rotate_ri": ("rotate_ri", 40, 40), "full_menu": ("menu", 40, 40),
    "full_appswitch_menu": ("appswitch", 40, 40), "full_home": ("home", 40, 40),
    "full_back": ("back", 40, 40), "full_hide": ("hide", 40, 40),
    "full_capture": ("capture", 40, 40), "full_symmetric_screen": ("symmetric", 40, 40),
    "full_sendurl": ("globe", 40, 40), "full_hotspot": ("hotspot", 40, 40),
    "skin_icon_kms": ("kms", 32, 32), "skin_icon_alwayson": ("pin", 32, 32),
    "skin_icon_rotate_le": ("rotate_le", 32, 32), "skin_icon_rotate_ri": ("rotate_ri", 32, 32),
    "skin_icon_capture": ("capture", 32, 32), "skin_icon_folder": ("folder", 32, 32),
    "skin_icon_sendurl": ("globe", 32, 32), "skin_icon_symmetric_screen": ("symmetric", 32, 32),
    "pss_opentool": ("chevron_right", 20, 20), "pss_minimize": ("minimize", 20, 20),
    "pss_maximize": ("maximize", 20, 20), "pss_close": ("close", 20, 20),
    "win_btn_close": ("close", 20, 20), "pss_text_input": ("text", 20, 20),
    "pss_hotspot": ("hotspot", 24, 24), "list_icon_close": ("close", 16, 16),
    "sub_title_icon_clear": ("clear", 13, 15),
    "bottom_btn_home": ("home", 36, 24), "bottom_btn_menu": ("menu", 36, 24),
    "bottom_btn_back": ("back_key", 36, 24), "bottom_btn_recent": ("square", 36, 24),
    "ic_block_notification": ("block", 20, 20),
    "btn_contents_open": ("expand_down", 20, 20), "btn_contents_close": ("expand_up", 20, 20),
}

# mirroring window's side tool box: icons by look, "nor" and "press"
BASES.update({
    "popup_icon_top": ("pin", 30, 30), "popup_icon_top_disable": ("pin_on", 30, 30),
    "popup_icon_rotate": ("rotate_le", 30, 30), "popup_icon_rotate_land": ("rotate_ri", 30, 30),
    "popup_icon_capture": ("capture", 30, 30), "popup_icon_symmetric_screen": ("symmetric", 30, 30),
    "popup_icon_opacity": ("opacity", 30, 30),
})

# state suffix -> background, glyph colour
STATES = {
    "": (None, BLUE), "nor": (None, BLUE), "over": (LIGHT, WHITE), "press": (DARK, WHITE),
    "sel": (BLUE, WHITE), "activate": (BLUE, WHITE),
    "disable": (None, GREY), "disa": (None, GREY),
}


# Glyphs that fill their whole image take the state colour themselves.
PLAIN_STATES = {"": BLUE, "nor": BLUE, "over": LIGHT, "press": DARK, "sel": BLUE, "activate": BLUE,
                "disable": GREY, "disa": GREY}
PLAIN_GLYPHS = {"clear", "block"}


def glyph_button(glyph, w, h, state):
    bg, fg = (None, PLAIN_STATES[state]) if glyph in PLAIN_GLYPHS else STATES[state]
    body = ""
    if bg:
        if w == h:
            body += f'<circle cx="{fmt(w / 2)}" cy="{fmt(h / 2)}" r="{fmt(w / 2)}" fill="{bg}"/>'
        else:
            body += f'<rect width="{w}" height="{h}" rx="{fmt(min(w, h) / 3)}" fill="{bg}"/>'
    s = min(w, h) / 24
    body += (f'<g transform="translate({fmt((w - 24 * s) / 2)} {fmt((h - 24 * s) / 2)}) scale({fmt(s)})">'
             + GLYPHS[glyph].replace("{c}", fg) + "</g>")
    return svg(w, h, body)


def title_pill(state):
    fill_colour = {"nor": BLUE, "over": LIGHT, "press": "#1b86bd", "sel": "#1b86bd", "disable": "#bcc7cf"}[state]
    return svg(44, 20, f'<rect x="0" y="0" width="44" height="20" rx="10" fill="{fill_colour}"/>')


def mirrored(svg_text, w):
    # The "_up" look of a control: the same drawing turned left to right.
    head, rest = svg_text.split(">", 1)
    return f'{head}><g transform="translate({w} 0) scale(-1 1)">{rest.rsplit("</svg>", 1)[0]}</g></svg>\n'


# ---- pieces cut from one drawing ------------------------------------------

def piece(cols, rows, col, row, size_w, size_h, drawing):
    """The (col, row) cell of a drawing laid out on a cols x rows grid."""
    return svg(size_w, size_h, f'<g transform="translate({-col * size_w} {-row * size_h})">{drawing}</g>')


def panel(s, radius, fill_colour, line, band=None):
    w = h = 3 * s
    d = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="{radius}" '
         f'fill="{fill_colour}" stroke="{line}"/>')
    if band:
        d += (f'<path d="M0 {s} V{radius} Q0 0 {radius} 0 H{w - radius} Q{w} 0 {w} {radius} V{s} Z" '
              f'fill="{band}"/>')
    return d


BORDERS = {  # name -> piece size, corner radius, fill, line, top band
    "dash_title_frame": (10, 6, PANEL, LINE, None),
    "dash_frame": (10, 6, PANEL, LINE, BLUE),
    "dash_frame_l": (10, 6, PANEL, LINE, DARK),
    "dashboard_drop_bg": (8, 4, PANEL, LINE, None),
    "call_popup_bg": (20, 8, PANEL, LINE, None),
}
BORDER_CELLS = {1: (0, 0), 2: (1, 0), 3: (2, 0), 4: (0, 1), 5: (2, 1), 6: (0, 2), 7: (1, 2), 8: (2, 2)}


def border_piece(base, number):
    s, radius, fill_colour, line, band = BORDERS[base]
    col, row = BORDER_CELLS[number]
    return piece(3, 3, col, row, s, s, panel(s, radius, fill_colour, line, band))


def strip_piece(number, w, h, radius, fill_colour, line):
    d = f'<rect x="0.5" y="0.5" width="{3 * w - 1}" height="{h - 1}" rx="{radius}" fill="{fill_colour}"'
    d += f' stroke="{line}"/>' if line else "/>"
    return piece(3, 1, number - 1, 0, w, h, d)


ROUND_RECT = {  # colour word, state letter -> fill, line
    ("blue", "n"): (BLUE, None), ("blue", "o"): (LIGHT, None),
    ("blue", "p"): (DARK, None), ("blue", "d"): (GREY, None),
    ("whitesilver", "n"): (SILVER, "#c3c3c3"), ("whitesilver", "o"): (WHITE, LIGHT),
    ("whitesilver", "p"): (LINE, "#a0a0a0"), ("whitesilver", "d"): ("#ededed", GREY),
}


def pointer(side):
    if side == "06":    # left
        return svg(10, 20, f'<path d="M10 0L0.8 10L10 20Z" fill="{PANEL}"/>'
                           f'<path d="M10 0.5L0.8 10L10 19.5" fill="none" stroke="{LINE}"/>')
    if side == "07":    # right
        return svg(10, 20, f'<path d="M0 0L9.2 10L0 20Z" fill="{PANEL}"/>'
                           f'<path d="M0 0.5L9.2 10L0 19.5" fill="none" stroke="{LINE}"/>')
    return svg(20, 10, f'<path d="M0 0L10 9.2L20 0Z" fill="{PANEL}"/>'   # bottom
                       f'<path d="M0.5 0L10 9.2L19.5 0" fill="none" stroke="{LINE}"/>')


def check_box(value, state):
    colours = {"": (WHITE, "#a8a8a8"), "over": (WHITE, LIGHT), "press": (LINE, DARK), "dis": ("#ededed", GREY)}
    if value == "on":
        colours = {"": (BLUE, BLUE), "over": (LIGHT, LIGHT), "press": (DARK, DARK), "dis": (GREY, GREY)}
    fill_colour, line = colours[state]
    body = f'<rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="{fill_colour}" stroke="{line}"/>'
    if value == "on":
        body += ('<path d="M4.5 8.3L7 10.8L11.5 5.5" fill="none" stroke="#ffffff" stroke-width="2" '
                 'stroke-linecap="round" stroke-linejoin="round"/>')
    return svg(16, 16, body)


def radio(value, state):
    ring = {"": "#a8a8a8", "over": LIGHT, "dis": GREY}[state]
    dot = {"": BLUE, "over": LIGHT, "dis": GREY}[state]
    body = f'<circle cx="8" cy="8" r="6.5" fill="{"#ededed" if state == "dis" else WHITE}" stroke="{ring if value == "off" else dot}"/>'
    if value == "on":
        body += f'<circle cx="8" cy="8" r="3.5" fill="{dot}"/>'
    return svg(16, 16, body)


def wifi(level):
    parts = ['<circle cx="10" cy="14" r="1.7" fill="{c}"/>']
    for r in (5, 8.5, 12):
        dx = r * math.sin(math.radians(45))
        dy = r * math.cos(math.radians(45))
        parts.append(f'<path d="M{fmt(10 - dx)} {fmt(14 - dy)}A{r} {r} 0 0 1 {fmt(10 + dx)} {fmt(14 - dy)}" '
                     f'fill="none" stroke="{{c}}" stroke-width="2" stroke-linecap="round"/>')
    body = "".join(p.replace("{c}", TEXT if i < level else GREY) for i, p in enumerate(parts))
    return svg(20, 16, body)


def usb():
    return svg(20, 16, f'<path d="M3 8H16M6.5 8L9 4H12M9.5 8L12 12H14" fill="none" stroke="{TEXT}" '
                       f'stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>'
                       f'<circle cx="3" cy="8" r="2" fill="{TEXT}"/><path d="M16 5.5L19 8L16 10.5Z" fill="{TEXT}"/>'
                       f'<rect x="12" y="2.8" width="2.4" height="2.4" fill="{TEXT}"/>'
                       f'<circle cx="15" cy="12" r="1.3" fill="{TEXT}"/>')


def device(kind, state):
    # Large phone or tablet tile; the cell writes its title across the middle.
    fills = {"nor": (BLUE, BLUE), "over": (LIGHT, LIGHT), "press": (DARK, DARK), "sel": (DARK, BLUE),
             "disable": (GREY, GREY), "after_loaded": (WHITE, BLUE)}
    body_fill, line = fills[state]
    x, y, w, h = (37, 6, 36, 68) if kind == "phone" else (25, 14, 60, 52)
    detail = WHITE if body_fill != WHITE else BLUE
    body = (f'<rect x="{x + 1}" y="{y + 1}" width="{w - 2}" height="{h - 2}" rx="6" fill="{body_fill}" '
            f'stroke="{line}" stroke-width="2"/>')
    if kind == "phone":
        body += (f'<rect x="{x + 13}" y="{y + 5}" width="10" height="2" rx="1" fill="{detail}"/>'
                 f'<circle cx="{x + 18}" cy="{y + h - 7}" r="2.5" fill="{detail}"/>')
    else:
        body += f'<circle cx="{x + w - 6}" cy="{y + h / 2}" r="2.5" fill="{detail}"/>'
    return svg(110, 80, body)



def laptop(x, y):
    # A laptop 64 wide, its screen 40 high, standing on a base.
    return (f'<rect x="{x + 6}" y="{y + 1}" width="52" height="38" rx="3" fill="{WHITE}" stroke="{TEXT}" '
            f'stroke-width="2"/><rect x="{x + 11}" y="{y + 6}" width="42" height="28" fill="{LINE}"/>'
            f'<path d="M{x} {y + 44}H{x + 64}L{x + 60} {y + 48}H{x + 4}Z" fill="{TEXT}"/>')


def handset(x, y, fill_colour):
    return (f'<rect x="{x + 1}" y="{y + 1}" width="26" height="48" rx="5" fill="{fill_colour}" stroke="{TEXT}" '
            f'stroke-width="2"/><rect x="{x + 5}" y="{y + 7}" width="18" height="34" fill="{WHITE}"/>'
            f'<circle cx="{x + 14}" cy="{y + 45}" r="1.6" fill="{WHITE}"/>')


def launch_devices(linked):
    # The first-launch picture: a phone beside a computer, apart or linked.
    body = laptop(70, 24) + handset(16, 22, BLUE if linked else GREY)
    if linked:
        body += "".join(f'<path d="M{49 + 6 * i} {40 - 4 * i}Q{53 + 8 * i} {47} {49 + 6 * i} {54 + 4 * i}" '
                        f'fill="none" stroke="{BLUE}" stroke-width="2" stroke-linecap="round"/>' for i in range(3))
    else:
        body += (f'<path d="M50 47H62" stroke="{GREY}" stroke-width="2" stroke-dasharray="2 3" '
                 f'stroke-linecap="round"/>')
    return svg(140, 90, body)


def toast_picture(name):
    # The sharing toast: where keyboard and mouse act. Place 2 is the phone,
    # place 3 the computer; the side digit of place 3 counts from the other side.
    def arrow(x0, x1, colour):
        head = 4 if x1 > x0 else -4
        return (f'<path d="M{x0} 30H{x1}M{x1 - head} 26L{x1} 30L{x1 - head} 34" fill="none" stroke="{colour}" '
                f'stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>')
    if name == "toast_default":
        return svg(120, 60, laptop(28, 6))
    if name == "toast_image_1":
        return svg(120, 60, handset(6, 5, GREY) + laptop(50, 6) + f'<path d="M38 30H52" stroke="{GREY}" '
                             f'stroke-width="2" stroke-dasharray="2 3" stroke-linecap="round"/>')
    place, side = name[len("toast_image_"):].split("_")
    phone_left = (side == "1") == (place == "2")
    on_phone = place == "2"
    phone = handset(4 if phone_left else 88, 5, BLUE if on_phone else GREY)
    computer = laptop(50 if phone_left else 2, 6)
    if not on_phone:
        computer += f'<rect x="{61 if phone_left else 13}" y="12" width="42" height="28" fill="{BLUE}"/>'
    if phone_left:
        link = arrow(48, 36, BLUE) if on_phone else arrow(36, 50, BLUE)
    else:
        link = arrow(70, 84, BLUE) if on_phone else arrow(84, 70, BLUE)
    return svg(120, 60, phone + computer + link)


def recent_device(kind):
    # The recent phone's (or tablet's) icon in the device list.
    x, y, w, h = (10, 3, 16, 30) if kind == "mobile" else (4, 7, 28, 22)
    return svg(36, 36, f'<rect x="{x + 1}" y="{y + 1}" width="{w - 2}" height="{h - 2}" rx="3" fill="{BLUE}" '
                       f'stroke="{DARK}" stroke-width="1.5"/><circle cx="{x + w / 2}" cy="{y + h - 4}" r="1.4" '
                       f'fill="{WHITE}"/><circle cx="29" cy="29" r="6" fill="{WHITE}" stroke="{DARK}" '
                       f'stroke-width="1.5"/><path d="M29 26V29L31 30.5" fill="none" stroke="{DARK}" '
                       f'stroke-width="1.4" stroke-linecap="round"/>')

def listed_device(kind):
    # A discovered phone's (or tablet's) icon in the device list: the recent icon without its clock.
    x, y, w, h = (10, 3, 16, 30) if kind == "mobile" else (4, 7, 28, 22)
    return svg(36, 36, f'<rect x="{x + 1}" y="{y + 1}" width="{w - 2}" height="{h - 2}" rx="3" fill="{BLUE}" '
                       f'stroke="{DARK}" stroke-width="1.5"/><circle cx="{x + w / 2}" cy="{y + h - 4}" r="1.4" '
                       f'fill="{WHITE}"/>')

# Notification kinds: a coloured tile with the kind's glyph in white.
NOTIFICATION_TILES = {
    "notification_icon_misscall": ("misscall", "#e5534b"), "notification_icon_message": ("message", "#3cb371"),
    "noti_icon_alarm": ("alarm", "#f0a030"), "bubble_icon_received": ("received", BLUE),
}


def notification_tile(name):
    glyph, colour = NOTIFICATION_TILES[name]
    return svg(40, 40, f'<rect width="40" height="40" rx="9" fill="{colour}"/>'
                       f'<g transform="translate(8 8) scale(1)">{GLYPHS[glyph].replace("{c}", WHITE)}</g>')


def message_field(dim):
    # The typing field's background: stretched sideways, so only its top and
    # bottom edges are drawn.
    fill_colour, line = ("#f3f3f3", LINE) if dim else (WHITE, BLUE)
    return svg(8, 30, f'<rect width="8" height="30" fill="{fill_colour}"/><rect width="8" height="1" fill="{line}"/>'
                      f'<rect y="29" width="8" height="1" fill="{line}"/>')


# ---- mirroring window: tool box panel, cursors, tips, file drag --------------

def drop_bg_piece(number):
    """Upper band (01-03, 208 high) and lower band (04-06, 6 high) of the tool
    box's panel: end caps 8 wide, a 1-wide middle."""
    upper = number <= 3
    h = 208 if upper else 6
    # One 17-wide drawing cut into caps and middle; the band's open side runs past the cut.
    y, rh = (0.5, h + 8) if upper else (-8, h + 7.5)
    drawing = f'<rect x="0.5" y="{fmt(y)}" width="16" height="{fmt(rh)}" rx="6" fill="{PANEL}" stroke="{LINE}"/>'
    col = (number - 1) % 3
    x, w = [(0, 8), (8, 1), (9, 8)][col]
    return svg(w, h, f'<g transform="translate({-x} 0)">{drawing}</g>')


def skin_cursor(pressed):
    if pressed:
        body = f'<circle cx="12" cy="12" r="7" fill="{DARK}" fill-opacity="0.55" stroke="{WHITE}" stroke-width="1.5"/>'
    else:
        body = f'<circle cx="12" cy="12" r="9" fill="{BLUE}" fill-opacity="0.25" stroke="{WHITE}" stroke-width="1.5"/>'
    return svg(24, 24, body)


def tips_picture(slide):
    """A laptop and a phone with files moving between them; one dot per slide."""
    body = f'<rect width="320" height="240" rx="10" fill="{SILVER}"/>'
    body += f'<rect x="40" y="60" width="150" height="96" rx="6" fill="{WHITE}" stroke="{TEXT}" stroke-width="3"/>'
    body += f'<path d="M25 164H205L195 176H35Z" fill="{TEXT}"/>'
    body += f'<rect x="230" y="50" width="60" height="120" rx="9" fill="{WHITE}" stroke="{TEXT}" stroke-width="3"/>'
    to_phone = slide in (3, 4)
    start, end = (140, 250) if to_phone else (250, 140)
    files = 1 if slide in (1, 3, 5) else 2
    for i in range(files):
        fx = (start if slide in (1, 3) else end) - 12 + 10 * i
        body += f'<path d="M{fx} 90h18l8 8v26h-26Z" fill="{BLUE}" stroke="{WHITE}" stroke-width="1.5"/>'
    if slide != 5:
        a, b = (200, 222) if to_phone else (222, 200)
        tip = b + (6 if to_phone else -6)
        body += f'<path d="M{a} 110H{b}" stroke="{DARK}" stroke-width="4" stroke-linecap="round"/>'
        body += f'<path d="M{tip} 110L{b} 102V118Z" fill="{DARK}"/>'
    else:
        body += f'<path d="M98 124l10 10l20 -22" fill="none" stroke="{BLUE}" stroke-width="5" stroke-linecap="round"/>'
    for i in range(5):
        colour = BLUE if i == slide - 1 else LINE
        body += f'<circle cx="{136 + 12 * i}" cy="216" r="4" fill="{colour}"/>'
    return svg(320, 240, body)


def tips_icon():
    return svg(20, 20, f'<circle cx="10" cy="10" r="10" fill="{BLUE}"/>'
                       f'<path d="M10 8.5V15" stroke="{WHITE}" stroke-width="2.2" stroke-linecap="round"/>'
                       f'<circle cx="10" cy="5.3" r="1.4" fill="{WHITE}"/>')


def drag_icon():
    """Two stacked documents, the drag image's base (90 square)."""
    sheet = lambda x, y, colour: (f'<path d="M{x} {y}h34l14 14v46h-48Z" fill="{colour}" '
                                  f'stroke="{WHITE}" stroke-width="2"/>')
    return svg(90, 90, sheet(14, 4, LIGHT) + sheet(26, 16, BLUE))


def drag_badge():
    return svg(36, 36, '<circle cx="18" cy="18" r="17" fill="#e0463c" stroke="#ffffff" stroke-width="2"/>')


# ---- animation frames: one drawing each, moved by the frame number ---------

def spinner(frame):
    angle = frame * 360 * 4 / 136  # four turns in the 136-frame cycle
    return svg(16, 16, f'<circle cx="8" cy="8" r="6" fill="none" stroke="{LINE}" stroke-width="2"/>'
                       f'<g transform="rotate({fmt(angle)} 8 8)"><path d="M8 2A6 6 0 0 1 14 8" fill="none" '
                       f'stroke="{BLUE}" stroke-width="2" stroke-linecap="round"/></g>')


def connecting_spinner(frame):
    angle = frame * 360 * 2 / 136
    shades = [BLUE, "#4cb1e6", "#6cbfeb", "#8ccdf0", "#abdbf4", "#c9e8f8", "#e0f2fb", "#eef8fd"]
    dots = "".join(
        f'<circle cx="{fmt(8 + 5.5 * math.sin(math.radians(-45 * i)))}" '
        f'cy="{fmt(8 - 5.5 * math.cos(math.radians(-45 * i)))}" r="1.6" fill="{shade}"/>'
        for i, shade in enumerate(shades))
    return svg(16, 16, f'<g transform="rotate({fmt(angle)} 8 8)">{dots}</g>')


def guide_arrow(frame):
    dy = 4 * math.sin(2 * math.pi * frame / 17)
    return svg(24, 32, f'<g transform="translate(0 {fmt(dy)})"><path d="M12 6V22" stroke="{BLUE}" '
                       f'stroke-width="3" stroke-linecap="round"/><path d="M5 17L12 25L19 17Z" fill="{BLUE}"/></g>')


def sync_dots(frame):
    return svg(40, 12, "".join(f'<circle cx="{8 + 12 * i}" cy="6" r="3" fill="{BLUE if i < frame else LINE}"/>'
                               for i in range(3)))


def screen_loading(frame):
    # Three dots under the mirroring button's phone, lit one after another.
    dots = "".join(
        f'<circle cx="{21 + 12 * i}" cy="40" r="3" '
        f'fill="{BLUE}" fill-opacity="{fmt(0.25 + 0.75 * max(0.0, math.cos(2 * math.pi * (frame / 23 - i / 3))))}"/>'
        for i in range(3))
    return svg(66, 48, dots)


# ---- settings: tab backgrounds, drop-down pieces, mode radios, slider handle, notice icon

def settings_tab(kind):
    if kind == "selected":
        return svg(115, 34, f'<rect width="115" height="34" fill="{WHITE}"/><rect y="31" width="115" height="3" fill="{BLUE}"/>')
    return svg(115, 34, f'<rect width="115" height="34" fill="{LINE}"/><rect y="31" width="115" height="3" fill="{DARK}"/>')


DROPDOWN = {"nor": (WHITE, "#c3c3c3", "#166b97"), "over": (WHITE, LIGHT, TEXT), "press": (LINE, DARK, TEXT)}


def dropdown_piece(state, number):
    fill_colour, line, arrow = DROPDOWN[state]
    d = f'<rect x="0.5" y="0.5" width="{3 * 24 - 1}" height="27" rx="4" fill="{fill_colour}" stroke="{line}"/>'
    d += (f'<path d="M54 11L60 17L66 11" fill="none" stroke="{arrow}" stroke-width="2" '
          'stroke-linecap="round" stroke-linejoin="round"/>')
    return piece(3, 1, number - 1, 0, 24, 28, d)


def slider_handle():
    return svg(17, 17, f'<circle cx="8.5" cy="8.5" r="7.5" fill="{WHITE}" stroke="{BLUE}" stroke-width="2"/>'
               f'<circle cx="8.5" cy="8.5" r="3" fill="{BLUE}"/>')


def notice_icon():
    return svg(28, 28, f'<circle cx="14" cy="14" r="13" fill="{BLUE}"/>'
               f'<rect x="12.5" y="6" width="3" height="11" rx="1.5" fill="{WHITE}"/>'
               f'<circle cx="14" cy="21" r="1.8" fill="{WHITE}"/>')


# file transfer: the stop and side-by-side popups' icon
def error_icon():
    return svg(28, 28, '<circle cx="14" cy="14" r="13" fill="#e0503c"/>'
               f'<rect x="12.5" y="6" width="3" height="11" rx="1.5" fill="{WHITE}"/>'
               f'<circle cx="14" cy="21" r="1.8" fill="{WHITE}"/>')


# ---- dashboard: the file drop zone's picture and the resize cursor ----------

def drop_zone_picture(over):
    """A document over a tray, the arrow dropping into it; darker while a drag is over."""
    colour = DARK if over else BLUE
    body = f'<path d="M30 6h16l8 8v20h-24Z" fill="{WHITE}" stroke="{colour}" stroke-width="2"/>'
    body += f'<path d="M42 22V38M36 32l6 6l6 -6" fill="none" stroke="{colour}" stroke-width="2.5" stroke-linecap="round"/>'
    body += f'<path d="M18 34V44H66V34" fill="none" stroke="{colour}" stroke-width="3" stroke-linecap="round"/>'
    return svg(84, 48, body)


def resize_cursor():
    """A north-south double arrow, white with a dark edge so it shows on any background."""
    arrow = "M12 2L18 8H14V16H18L12 22L6 16H10V8H6Z"
    return svg(24, 24, f'<path d="{arrow}" fill="{WHITE}" stroke="{TEXT}" stroke-width="1.2" stroke-linejoin="round"/>')


# ---- names to drawings -----------------------------------------------------

# ---- calls: the caller's default picture, the call view's logo, bubble tiles ----

def caller_picture():
    # A head and shoulders in white on a grey disc.
    return svg(46, 46, f'<circle cx="23" cy="23" r="23" fill="{GREY}"/>'
                       f'<circle cx="23" cy="18" r="8" fill="{WHITE}"/>'
                       f'<path d="M9 39a14 11 0 0 1 28 0Z" fill="{WHITE}"/>')


def call_view_logo():
    # Two overlapping rounded screens, the phone's in front.
    return svg(120, 36, f'<rect x="30" y="4" width="46" height="28" rx="4" fill="{WHITE}" stroke="{BLUE}" '
                        f'stroke-width="2.5"/><rect x="66" y="2" width="22" height="32" rx="4" fill="{BLUE}"/>'
                        f'<circle cx="77" cy="29" r="1.6" fill="{WHITE}"/>')


CALL_BUBBLE_TILES = {"noti_icon_default_image": ("bell", GREY), "list_icon_video": ("play", "#e5534b"),
                     "app_favorite_icon_clock": ("alarm", "#f0a030")}


def call_bubble_tile(name):
    glyph, colour = CALL_BUBBLE_TILES[name]
    if glyph == "bell":
        inner = (f'<path d="M12 4a5 5 0 0 1 5 5v4l2 3H5l2-3V9a5 5 0 0 1 5-5Z" fill="{WHITE}"/>'
                 f'<circle cx="12" cy="18.5" r="1.8" fill="{WHITE}"/>')
    else:
        inner = GLYPHS[glyph].replace("{c}", WHITE)
    return svg(40, 40, f'<rect width="40" height="40" rx="9" fill="{colour}"/>'
                       f'<g transform="translate(8 8)">{inner}</g>')


# ---- phone popups: battery levels and charging, the music strip's default album art ----

def battery_level(step):
    # Step 1 is empty (0 %), step 8 full; red at the two lowest non-empty steps.
    fill_w = 0 if step == 1 else round(18 * (step - 1) / 7, 3)
    colour = "#e5534b" if step in (2, 3) else "#3bb273"
    inner = f'<rect x="2" y="2" width="{fmt(fill_w)}" height="8" rx="1" fill="{colour}"/>' if fill_w else ""
    return svg(24, 12, f'<rect x="0.5" y="0.5" width="21" height="11" rx="2" fill="{WHITE}" stroke="{TEXT}"/>'
                       f'<rect x="22" y="4" width="2" height="4" rx="1" fill="{TEXT}"/>{inner}')


def charging_bolt():
    return svg(8, 12, f'<path d="M5 0L0 7h3l-1 5 6-8H5l1-4Z" fill="#f0a030"/>')


def album_default():
    return svg(76, 76, f'<rect width="76" height="76" rx="4" fill="{LINE}"/>'
                       f'<path d="M46 18v30.5a7 7 0 1 1-4-6.3V26l-14 3v23.5a7 7 0 1 1-4-6.3V24Z" fill="{WHITE}"/>')


FRAME_RULES = [
    (re.compile(r"Loading_00(\d{3})"), lambda m: spinner(int(m[1]) - 257)),
    (re.compile(r"Loading_connecting_00(\d{3})"), lambda m: connecting_spinner(int(m[1]) - 257)),
    (re.compile(r"arrow_(\d{2})"), lambda m: guide_arrow(int(m[1]))),
    (re.compile(r"launch_sync_0(\d)"), lambda m: sync_dots(int(m[1]))),
    (re.compile(r"Splash_VGA_(\d{2})"), lambda m: screen_loading(int(m[1]))),
]

STILL_RULES = [
    (re.compile(r"(dash_title_frame|dash_frame|dashboard_drop_bg|call_popup_bg)_0([1-8])"),
     lambda m: border_piece(m[1], int(m[2]))),
    (re.compile(r"dash_frame_l_0([1-3])"), lambda m: border_piece("dash_frame_l", int(m[1]))),
    (re.compile(r"btn_bg_nor_0([1-3])"), lambda m: strip_piece(int(m[1]), 8, 24, 6, "#ededed", LINE)),
    (re.compile(r"dashboard_music_bg"), lambda m: svg(8, 8, '<rect width="8" height="8" fill="#ededed"/>')),
    (re.compile(r"llist_bg_01"),
     lambda m: svg(4, 55, f'<rect width="4" height="55" fill="{WHITE}"/><rect y="54" width="4" height="1" fill="{LINE}"/>')),
    (re.compile(r"bubble_popup_bg_(06|07|10)"), lambda m: pointer(m[1])),
    (re.compile(r"btn_(whitesilver|blue)_([nopd])_0([1-3])"),
     lambda m: strip_piece(int(m[3]), 5, 30, 4, *ROUND_RECT[(m[1], m[2])])),
    (re.compile(r"setting_check_button_(on|off)(?:_(over|press|dis))?"), lambda m: check_box(m[1], m[2] or "")),
    (re.compile(r"radio_(on|off)(?:_(over|dis))?"), lambda m: radio(m[1], m[2] or "")),
    (re.compile(r"app_bar_icon_wifi_0([0-4])"), lambda m: wifi(int(m[1]))),
    (re.compile(r"app_bar_icon_usb"), lambda m: usb()),
    (re.compile(r"app_bar_icon_(phone|tablet)_mirroring_(nor|over|press|sel|disable|after_loaded)"),
     lambda m: device(m[1], m[2])),
    (re.compile(r"launch_devices_(apart|linked)"), lambda m: launch_devices(m[1] == "linked")),
    (re.compile(r"toast_default|toast_image_1|toast_image_[23]_[12]"), lambda m: toast_picture(m[0])),
    (re.compile(r"device_list_ic_(mobile|tablet)_recent"), lambda m: recent_device(m[1])),
    (re.compile(r"device_list_ic_(mobile|tablet)"), lambda m: listed_device(m[1])),
    (re.compile(r"ic_block_notification"), lambda m: glyph_button("block", 20, 20, "")),
    (re.compile("|".join(NOTIFICATION_TILES)), lambda m: notification_tile(m[0])),
    (re.compile(r"message_bg(_dim)?"), lambda m: message_field(bool(m[1]))),
    (re.compile(r"pss_drop_bg_nor_0([1-6])"), lambda m: drop_bg_piece(int(m[1]))),
    (re.compile(r"skin_(over|press)_cursor"), lambda m: skin_cursor(m[1] == "press")),
    (re.compile(r"pss_tips_img_0([1-5])"), lambda m: tips_picture(int(m[1]))),
    (re.compile(r"dashboard_tips_icon"), lambda m: tips_icon()),
    (re.compile(r"file_transfer_initial_icon"), lambda m: drag_icon()),
    (re.compile(r"file_transfer_initial_badge"), lambda m: drag_badge()),
    (re.compile(r"popup_icon_rotate_0([12])_disable_(nor|press)"),
     lambda m: glyph_button("rotate_le" if m[1] == "1" else "rotate_ri", 30, 30, "disable")),
    (re.compile(r"pss_opentool_(nor|over|press)_up"),
     lambda m: mirrored(glyph_button("chevron_right", 20, 20, m[1]), 20)),
    # settings
    (re.compile(r"dash_title_btn_(press|selected)"), lambda m: settings_tab(m[1])),
    (re.compile(r"dash_title_btn_press_02"), lambda m: settings_tab("press")),
    (re.compile(r"dropdown_bg_(nor|over|press)_0([1-3])"), lambda m: dropdown_piece(m[1], int(m[2]))),
    (re.compile(r"setting_radio_(on|off)"), lambda m: radio(m[1], "")),
    (re.compile(r"resolution_handle"), lambda m: slider_handle()),
    (re.compile(r"popup_icon_notice"), lambda m: notice_icon()),
    # file transfer
    (re.compile(r"popup_icon_error"), lambda m: error_icon()),
    # dashboard: the more button is a pill its white title is drawn on
    (re.compile(r"dash_btn_more_(nor|over|press|sel|disable)"), lambda m: title_pill(m[1])),
    (re.compile(r"ic_dashboard_file_drag_drop_0([12])"), lambda m: drop_zone_picture(m[1] == "2")),
    (re.compile(r"northSouthResizeCursor"), lambda m: resize_cursor()),
    # calls: caller picture, call view logo, bubble icons
    (re.compile(r"bubble_popup_image_default"), lambda m: caller_picture()),
    (re.compile(r"pss_veloquin_logo"), lambda m: call_view_logo()),
    (re.compile(r"noti_icon_default_image|list_icon_video|app_favorite_icon_clock"), lambda m: call_bubble_tile(m[0])),
    # phone popups: battery popover and music strip
    (re.compile(r"bubble_popup_ic_battery(?:0|_0)([1-8])"), lambda m: battery_level(int(m[1]))),
    (re.compile(r"bubble_popup_ic_battery_charging"), lambda m: charging_bolt()),
    (re.compile(r"music_album_image_default"), lambda m: album_default()),
    (re.compile(r"(.+?)(?:_(nor|over|press|sel|disable|disa|activate))?"),
     lambda m: glyph_button(*BASES[m[1]], m[2] or "") if m[1] in BASES else None),
]


# ---- favourites, quick input and transparency: the favourite bar's fixed
# entries and hover marks, the picker's selection mark, the default
# favourites' tiles, and the transparency panel's bar pieces and knob ----------

GLYPHS.update({
    "plus": stroke("M12 6V18M6 12H18"),
    "tick": stroke("M6.5 12.5L10.5 16.5L17.5 8.5", 2.4),
    "music_note": fill("M15 4V14.2a3 3 0 1 1 -2 -2.8V7H9V16.2a3 3 0 1 1 -2 -2.8V5Z"),
    "picture": stroke("M4.5 6.5H19.5V17.5H4.5ZM4.5 15L9 11L13 15L15.5 12.5L19.5 16.5", 1.6),
})


def favourite_fixed(glyph, state):
    bg = {"nor": WHITE, "over": "#e6f4fc", "press": "#cde9f8"}[state]
    fg = DARK if state == "press" else BLUE
    return svg(45, 45, f'<rect x="2.5" y="2.5" width="40" height="40" rx="9" fill="{bg}" stroke="{LINE}"/>'
                       f'<g transform="translate(10.5 10.5)">{GLYPHS[glyph].replace("{c}", fg)}</g>')


def favourite_mark(pressed):
    colour = "#000000" if pressed else WHITE
    opacity = "0.25" if pressed else "0.35"
    return svg(45, 45, f'<rect x="2.5" y="2.5" width="40" height="40" rx="9" fill="{colour}" fill-opacity="{opacity}"/>')


def picker_select_mark():
    return svg(76, 80, f'<rect x="1" y="1" width="74" height="78" rx="8" fill="{BLUE}" fill-opacity="0.15" '
                       f'stroke="{BLUE}" stroke-width="2"/>'
                       f'<circle cx="62" cy="14" r="9" fill="{BLUE}"/>'
                       f'<g transform="translate(53 5) scale(0.75)">{GLYPHS["tick"].replace("{c}", WHITE)}</g>')


def favourite_tile(glyph, colour):
    return svg(40, 40, f'<rect width="40" height="40" rx="9" fill="{colour}"/>'
                       f'<g transform="translate(8 8)">{GLYPHS[glyph].replace("{c}", WHITE)}</g>')


def trans_bar_piece(number, colour):
    # A 4-point wide rounded bar cut into cap, centre and cap.
    return piece(1, 3, 0, number - 1, 4, 4, f'<rect width="4" height="12" rx="2" fill="{colour}"/>')


def trans_handle():
    return svg(17, 17, f'<circle cx="8.5" cy="8.5" r="7.5" fill="{WHITE}" stroke="{BLUE}" stroke-width="1.5"/>')


STILL_RULES[:0] = [
    (re.compile(r"app_bar_icon_add_(nor|over|press)"), lambda m: favourite_fixed("plus", m[1])),
    (re.compile(r"dashboard_file_transferor_(nor|over|press)"), lambda m: favourite_fixed("folder", m[1])),
    (re.compile(r"favourite_btn_(over|press)"), lambda m: favourite_mark(m[1] == "press")),
    (re.compile(r"add_to_favorite_app_select"), lambda m: picker_select_mark()),
    (re.compile(r"app_favorite_icon_music"), lambda m: favourite_tile("music_note", "#e5534b")),
    (re.compile(r"app_favorite_icon_gallery"), lambda m: favourite_tile("picture", "#3aa675")),
    (re.compile(r"pss_trans_drop_bg_nor_0([1-3])"), lambda m: strip_piece(int(m[1]), 12, 104, 6, PANEL, LINE)),
    (re.compile(r"pss_trans_bar_fill_0([1-3])"), lambda m: trans_bar_piece(int(m[1]), BLUE)),
    (re.compile(r"pss_trans_bar_0([1-3])"), lambda m: trans_bar_piece(int(m[1]), GREY)),
    (re.compile(r"pss_trans_bar_handle_nor"), lambda m: trans_handle()),
]


# ---- MTP browser: list icons, thumbnails, loading circle, transfer bar and
# cancel button, drag badge, dialog radios and check boxes, alert icon -------

def mtp_document(w, h, colour, glyph=None):
    """A sheet with a folded corner on a w x h canvas, an optional glyph in it."""
    s = min(w, h) / 22
    body = (f'<g transform="scale({fmt(s)})"><path d="M4.5 1.5h9l5 5v14h-14Z" fill="{WHITE}" stroke="{colour}" '
            f'stroke-width="1.3" stroke-linejoin="round"/><path d="M13.5 1.5v5h5" fill="none" stroke="{colour}" '
            f'stroke-width="1.3" stroke-linejoin="round"/>')
    if glyph:
        body += f'<g transform="translate(5.5 7.5) scale(0.46)">{GLYPHS[glyph].replace("{c}", colour)}</g>'
    return svg(w, h, body + '</g>')


def mtp_folder(w, h):
    s = min(w, h) / 22
    return svg(w, h, f'<g transform="scale({fmt(s)})"><path d="M1.5 5.5v-2h7l2 2h10v13h-19Z" fill="#f2c14e" '
                     f'stroke="#d19a1f" stroke-linejoin="round"/><path d="M1.5 8h19" stroke="#d19a1f"/></g>')


MTP_KINDS = {"music": ("music_note", "#e5534b"), "movie": ("play", "#8b5cc4"), "video": ("play", "#8b5cc4"),
             "photo": ("picture", "#3aa675")}


def mtp_loading_circle():
    return svg(36, 36, '<circle cx="18" cy="18" r="14" fill="none" stroke="#ffffff" stroke-opacity="0.45" '
                       f'stroke-width="4"/><path d="M18 4A14 14 0 0 1 32 18" fill="none" stroke="{WHITE}" '
                       'stroke-width="4" stroke-linecap="round"/>')


def mtp_progress(fill_colour):
    return svg(434, 6, f'<rect width="434" height="6" rx="3" fill="{fill_colour}"/>')


def mtp_cancel_button(state):
    bg = {"nor": WHITE, "over": "#e6f4fc", "press": "#cde9f8"}[state]
    line = {"nor": "#b4b4b4", "over": LIGHT, "press": DARK}[state]
    return svg(72, 24, f'<rect x="0.5" y="0.5" width="71" height="23" rx="4" fill="{bg}" stroke="{line}"/>'
                       f'<path d="M31 7L41 17M41 7L31 17" stroke="{TEXT}" stroke-width="2" stroke-linecap="round"/>')


def mtp_number_box():
    return svg(35, 25, '<rect x="1" y="1" width="33" height="23" rx="11.5" fill="#e0463c" stroke="#ffffff" '
                       'stroke-width="2"/>')


def mtp_alert_icon():
    return svg(48, 48, '<path d="M24 5L45 42H3Z" fill="#f0a030" stroke="#d1841a" stroke-width="2" '
                       'stroke-linejoin="round"/><rect x="22" y="17" width="4" height="14" rx="2" fill="#ffffff"/>'
                       '<circle cx="24" cy="36.5" r="2.2" fill="#ffffff"/>')


STILL_RULES[:0] = [
    (re.compile(r"folder_icon"), lambda m: mtp_folder(22, 22)),
    (re.compile(r"browser_icon_(music|movie|photo)"), lambda m: mtp_document(22, 22, MTP_KINDS[m[1]][1], MTP_KINDS[m[1]][0])),
    (re.compile(r"browser_icon_file"), lambda m: mtp_document(22, 22, "#8a8f94")),
    (re.compile(r"(music|video|photo)_thumbnail_large"),
     lambda m: mtp_document(64, 64, MTP_KINDS[m[1]][1], MTP_KINDS[m[1]][0])),
    (re.compile(r"drag_icon_music"), lambda m: mtp_document(64, 64, MTP_KINDS["music"][1], "music_note")),
    (re.compile(r"loading_circle"), lambda m: mtp_loading_circle()),
    (re.compile(r"progress_bg"), lambda m: mtp_progress(LINE)),
    (re.compile(r"progress_bar"), lambda m: mtp_progress(BLUE)),
    (re.compile(r"cancel_btn_(nor|over|press)"), lambda m: mtp_cancel_button(m[1])),
    (re.compile(r"drag_number_box_nor"), lambda m: mtp_number_box()),
    (re.compile(r"device_radio_(nor|select)"), lambda m: radio("on" if m[1] == "select" else "off", "")),
    (re.compile(r"checkbox_(normal|over|dim)"), lambda m: check_box("off", {"normal": "", "over": "over", "dim": "dis"}[m[1]])),
    (re.compile(r"checkbox_select(?:_(over|dim))?"),
     lambda m: check_box("on", {None: "", "over": "over", "dim": "dis"}[m[1]])),
    (re.compile(r"basic_popup_alert_icon_com"), lambda m: mtp_alert_icon()),
]



# ---- full screen and menus: the status-bar item's icons (a phone outline
# with a state mark), drawn for a dark panel at 22 x 22 ------------------------

def tray_icon(state):
    mark = {
        "normal": '<circle cx="16.5" cy="16.5" r="4" fill="#3cb371"/>',
        "disconnect": f'<circle cx="16.5" cy="16.5" r="4" fill="{GREY}"/>',
        "error": '<circle cx="16.5" cy="16.5" r="4" fill="#e04040"/><path d="M16.5 14.3V16.9" stroke="#ffffff" '
                 'stroke-width="1.4" stroke-linecap="round"/><circle cx="16.5" cy="18.6" r="0.8" fill="#ffffff"/>',
        "message": f'<circle cx="16.5" cy="16.5" r="4" fill="{BLUE}"/><path d="M14.6 15.3H18.4M14.6 17.5H17.2" '
                   'stroke="#ffffff" stroke-width="1.1" stroke-linecap="round"/>',
    }[state]
    phone = ('<rect x="4" y="2" width="10" height="17" rx="2" fill="none" stroke="#f2f2f2" stroke-width="1.6"/>'
             '<path d="M7.5 16H10.5" stroke="#f2f2f2" stroke-width="1.4" stroke-linecap="round"/>')
    return svg(22, 22, phone + mark)


STILL_RULES[:0] = [
    (re.compile(r"tray_icon_(normal|disconnect|error|message)"), lambda m: tray_icon(m[1])),
]

def draw(name, rules):
    for pattern, make in rules:
        m = pattern.fullmatch(name)
        if m:
            drawing = make(m)
            if drawing:
                return drawing
    return None


def read_names():
    with open(os.path.join(HERE, "NAMES"), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def frame_names(names):
    return [n for n in names if draw(n, FRAME_RULES)]


def write(directory, names, rules):
    os.makedirs(directory, exist_ok=True)
    for name in names:
        with open(os.path.join(directory, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(draw(name, rules))


def check(directory, names):
    expected = {n + ".svg" for n in names}
    present = {f for f in os.listdir(directory) if f.endswith(".svg")}
    problems = [f"{f}: not in NAMES" for f in sorted(present - expected)]
    problems += [f"{f}: missing" for f in sorted(expected - present)]
    for name in sorted(expected & present):
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            if f.read() != draw(name[:-4], STILL_RULES):
                problems.append(f"{name}: differs from its drawing (run generate.py --static)")
    if problems:
        sys.exit("\n".join(problems))


def main(argv):
    names = read_names()
    frames = frame_names(names)
    stills = [n for n in names if n not in set(frames)]
    missing = [n for n in stills if not draw(n, STILL_RULES)]
    if missing:
        sys.exit("generate.py: no drawing for " + ", ".join(missing))
    if len(argv) == 2 and argv[1] == "--list-frames":
        print("\n".join(frames))
    elif len(argv) == 3 and argv[1] == "--frames":
        write(argv[2], frames, FRAME_RULES)
    elif len(argv) == 3 and argv[1] == "--static":
        write(argv[2], stills, STILL_RULES)
    elif len(argv) == 3 and argv[1] == "--check":
        check(argv[2], stills)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
