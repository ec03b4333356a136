#!/usr/bin/env python3
"""Draws the phone skins of the mirroring window and writes their profile,
and the product mark its connecting and phone-in-use panels show.

Each skin is a flat SVG picture (the toolkit's plain fills, no gradients) and
an entry of SkinProfile.xml with the phone screen's edges (LCD) and the
Menu, Home and Back hot spots measured on the same numbers, so picture and
profile never disagree. Landscape entries ("_Land") name the same picture:
the window turns it when it turns.

  generate.py DIR   writes the pictures and SkinProfile.xml into DIR
"""
import os
import sys

BODY = "#2b2f36"
EDGE = "#4a505a"
SCREEN = "#111317"
DETAIL = "#5d6470"

# name, picture, width, height, LCD (left, top, right, bottom), corner radius,
# buttons as (name, x from the LCD's left edge, y from the top, width, height)
PHONE_KEYS = [("Menu", 56, 691, 72, 40), ("Home", 168, 691, 80, 40), ("Back", 280, 691, 72, 40)]
SKINS = [
    ("Mobile(New)", "skin_mobile_new", 380, 722, (22, 64, 358, 660), 46, PHONE_KEYS),
    ("Mobile(TB)", "skin_mobile_tb", 380, 722, (10, 64, 370, 660), 46,
     [("Menu", 68, 691, 72, 40), ("Home", 180, 691, 80, 40), ("Back", 292, 691, 72, 40)]),
    ("Mobile(Quill)", "skin_mobile_quill", 380, 816, (16, 44, 364, 772), 50, []),
    ("Tab(Portrait)", "skin_tab_portrait", 500, 800, (28, 56, 472, 736), 36,
     [("Menu", 122, 768, 72, 36), ("Home", 222, 768, 80, 36), ("Back", 322, 768, 72, 36)]),
    ("Tab(NewModel)", "skin_tab_newmodel", 600, 800, (28, 48, 572, 740), 36,
     [("Menu", 172, 770, 72, 36), ("Home", 272, 770, 80, 36), ("Back", 372, 770, 72, 36)]),
    ("Tab(Landscape)", "skin_tab_landscape", 800, 500, (56, 24, 744, 452), 32,
     [("Menu", 244, 476, 72, 30), ("Home", 344, 476, 80, 30), ("Back", 444, 476, 72, 30)]),
]


def picture(w, h, lcd, radius, edge_panel):
    left, top, right, bottom = lcd
    body = (f'<rect x="2" y="2" width="{w - 4}" height="{h - 4}" rx="{radius}" fill="{BODY}" '
            f'stroke="{EDGE}" stroke-width="3"/>')
    if edge_panel:
        # The screen runs over both long edges: lighter bands where it bends.
        body += (f'<rect x="{left - 4}" y="{top}" width="8" height="{bottom - top}" rx="4" fill="{EDGE}"/>'
                 f'<rect x="{right - 4}" y="{top}" width="8" height="{bottom - top}" rx="4" fill="{EDGE}"/>')
    body += f'<rect x="{left}" y="{top}" width="{right - left}" height="{bottom - top}" rx="4" fill="{SCREEN}"/>'
    if w < h:
        cx = w / 2
        slot_y = top / 2
        body += (f'<rect x="{cx - 30}" y="{slot_y - 3}" width="60" height="6" rx="3" fill="{DETAIL}"/>'
                 f'<circle cx="{cx + 50}" cy="{slot_y}" r="5" fill="{DETAIL}"/>')
    else:
        cy = h / 2
        body += f'<circle cx="{left / 2}" cy="{cy}" r="6" fill="{DETAIL}"/>'
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'{body}</svg>\n')


def logo(traditional):
    # The product mark of the connecting and phone-in-use panels: two linked
    # screens in the toolkit's blue; the traditional-Chinese variant is boxed.
    body = ('<rect x="6" y="8" width="44" height="30" rx="4" fill="none" stroke="#2ca3e1" stroke-width="4"/>'
            '<rect x="62" y="4" width="22" height="38" rx="4" fill="none" stroke="#2ca3e1" stroke-width="4"/>'
            '<path d="M50 23H62" stroke="#2ca3e1" stroke-width="4" stroke-linecap="round"/>'
            '<rect x="96" y="14" width="20" height="20" rx="10" fill="#2ca3e1"/>')
    if traditional:
        body = '<rect x="1" y="1" width="118" height="44" rx="6" fill="none" stroke="#c4c4c4" stroke-width="2"/>' + body
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="120" height="46" viewBox="0 0 120 46">{body}</svg>\n'


def entry(name, image, lcd, buttons):
    left, top, right, bottom = lcd
    lines = [f'    <Skin name="{name}">',
             f'      <Image Image="{image}"/>',
             f'      <LCD top="{top}" bottom="{bottom}" left="{left}" right="{right}"/>']
    if buttons:
        lines.append("      <Buttons>")
        for b_name, x, y, bw, bh in buttons:
            lines.append(f'        <Button name="{b_name}" x="{x}" y="{y}" width="{bw}" height="{bh}"/>')
        lines.append("      </Buttons>")
    lines.append("    </Skin>")
    return lines


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- The mirroring window's phone skins; made by generate.py. Pixels of each",
           "     picture from its top-left corner; a Button's x counts from the LCD's left edge. -->",
           "<Skins>"]
    for name, image, w, h, lcd, radius, buttons in SKINS:
        with open(os.path.join(out, image + ".svg"), "w", encoding="utf-8") as f:
            f.write(picture(w, h, lcd, radius, name == "Mobile(TB)"))
        xml.append(f'  <Model name="{name}">')
        xml += entry(name, image, lcd, buttons)
        xml += entry(name + "_Land", image, lcd, buttons)
        xml.append("  </Model>")
    xml.append("</Skins>")
    for name, traditional in (("first_launch_logo", False), ("first_launch_logo_C", True)):
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(logo(traditional))
    with open(os.path.join(out, "SkinProfile.xml"), "w", encoding="utf-8") as f:
        f.write("\n".join(xml) + "\n")


if __name__ == "__main__":
    main(sys.argv)
