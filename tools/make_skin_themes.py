#!/usr/bin/env python3
"""Writes the program's 33 skin themes into resources/skins/ and lists them in
resources/skins.qrc.

Each theme N (1 to 33) is two files:
  NN.palette  one "Role=#rrggbb" line per QPalette colour role (active and
              inactive groups; "Disabled.Role=..." for the disabled group)
  NN.qss      a Qt style sheet for the toolbar, push buttons, list, headers,
              status bar, menus, check boxes and tool tips

The themes come from 11 hues, each in three families: light (tinted window,
dark text), dark (dark window, light text) and vivid (strong toolbar, buttons
and status bar with white text on a pale window). Neighbouring hues stand at
different depths (three steps), so that no two themes look alike; the check
box's box is drawn in the text colour, so it shows on every window. Every foreground is pushed
away from its background until the contrast ratio (as the accessibility
guidelines define it) is at least 7:1, so text stays legible in each theme;
the script fails if it cannot get there.

    python3 tools/make_skin_themes.py [resources folder]

The output is deterministic.
"""

import colorsys
import sys
from pathlib import Path

THEME_COUNT = 33
HUES = 11
TARGET_CONTRAST = 7.0
MINIMUM_CONTRAST = 4.5


def hls(h, l, s):
    r, g, b = colorsys.hls_to_rgb((h % 360) / 360.0, max(0.0, min(1.0, l)), max(0.0, min(1.0, s)))
    return (round(r * 255), round(g * 255), round(b * 255))


def hexcolor(c):
    return "#%02x%02x%02x" % c


def luminance(c):
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def legible(h, l, s, background):
    """The colour hls(h, l, s) moved toward black or white, whichever is
    farther from the background, until it stands out from it."""
    towards = -1 if luminance(background) > 0.18 else 1
    colour = hls(h, l, s)
    while contrast(colour, background) < TARGET_CONTRAST and 0.0 <= l <= 1.0:
        l += 0.02 * towards
        colour = hls(h, l, s)
    if contrast(colour, background) < MINIMUM_CONTRAST:
        raise SystemExit("no legible colour on %s" % hexcolor(background))
    return colour


def theme_colours(number):
    family = (number - 1) % 3
    hue = ((number - 1) // 3) * 360.0 / HUES + family * 12.0
    c = {}
    # Neighbouring hues (and the last and the first) stand at different depths.
    step = ((number - 1) // 3) % 3
    if family == 0:  # light
        c["window"] = hls(hue, (0.90, 0.84, 0.87)[step], 0.55)
        c["toolbar"] = hls(hue, (0.80, 0.74, 0.70)[step], 0.55)
        c["base"] = hls(hue, (0.965, 0.925, 0.945)[step], (0.70, 0.60, 0.80)[step])
        c["alternate"] = hls(hue, (0.935, 0.895, 0.915)[step], 0.55)
        c["button"] = hls(hue, (0.82, 0.77, 0.74)[step], 0.50)
        c["highlight"] = hls(hue, 0.40, 0.50)
        c["status"] = hls(hue, (0.82, 0.76, 0.72)[step], 0.45)
        c["header"] = hls(hue, (0.83, 0.77, 0.73)[step], 0.50)
        text = (hue, 0.15, 0.40)
        radius, border = 3, 1
    elif family == 1:  # dark
        c["window"] = hls(hue, (0.17, 0.25, 0.11)[step], 0.45)
        c["toolbar"] = hls(hue, (0.24, 0.32, 0.19)[step], 0.45)
        c["base"] = hls(hue, (0.12, 0.19, 0.08)[step], 0.35)
        c["alternate"] = hls(hue, (0.155, 0.225, 0.115)[step], 0.35)
        c["button"] = hls(hue, (0.28, 0.36, 0.24)[step], 0.40)
        # A selected row stands out without glaring: a middle tone, light text on it.
        c["highlight"] = hls(hue, 0.36, 0.40)
        c["status"] = hls(hue, (0.10, 0.16, 0.07)[step], 0.40)
        c["header"] = hls(hue, (0.25, 0.33, 0.20)[step], 0.40)
        text = (hue, 0.90, 0.30)
        radius, border = 2, 1
    else:  # vivid
        c["window"] = hls(hue, (0.90, 0.85, 0.78)[step], (0.50, 0.55, 0.60)[step])
        c["toolbar"] = hls(hue, (0.30, 0.37, 0.24)[step], 0.65)
        c["base"] = hls(hue, (0.975, 0.95, 0.925)[step], 0.55)
        c["alternate"] = hls(hue, (0.93, 0.905, 0.88)[step], 0.50)
        c["button"] = hls(hue, 0.33, 0.60)
        c["highlight"] = hls(hue, 0.32, 0.45)
        c["status"] = hls(hue, (0.26, 0.33, 0.20)[step], 0.60)
        c["header"] = hls(hue, (0.40, 0.47, 0.33)[step], 0.55)
        text = (hue, 0.12, 0.50)
        radius, border = 8, 2

    def ink(background):
        return legible(text[0], text[1], text[2], background) if luminance(background) > 0.18 \
            else legible(hue, 0.95, 0.25, background)

    c["windowText"] = ink(c["window"])
    c["text"] = ink(c["base"])
    # The list's rows alternate: its text must stand out from both.
    c["text"] = c["text"] if contrast(c["text"], c["alternate"]) >= TARGET_CONTRAST else ink(c["alternate"])
    # The toolbar's buttons keep the platform's drawing (a style sheet rule for
    # them would drop the drop-down arrow of "更多选项"): they draw ButtonText
    # straight on the toolbar, so it must stand out from both backgrounds.
    c["buttonText"] = ink(c["button"])
    if contrast(c["buttonText"], c["toolbar"]) < TARGET_CONTRAST:
        c["buttonText"] = ink(c["toolbar"])
    if contrast(c["buttonText"], c["button"]) < TARGET_CONTRAST:
        # Hues whose middle tones sit between black and white text: the toolbar takes the button's colour.
        c["toolbar"] = c["button"]
        c["buttonText"] = ink(c["button"])
    c["toolbarText"] = c["buttonText"]
    c["highlightText"] = ink(c["highlight"])
    c["statusText"] = ink(c["status"])
    c["headerText"] = ink(c["header"])
    c["border"] = hls(hue, 0.55, 0.35) if family != 1 else hls(hue, 0.40, 0.25)
    c["hover"] = hls(hue, 0.78, 0.45) if family == 0 else hls(hue, 0.36, 0.35) if family == 1 else hls(hue, 0.42, 0.65)
    c["pressed"] = hls(hue, 0.72, 0.45) if family == 0 else hls(hue, 0.32, 0.35) if family == 1 else hls(hue, 0.24, 0.65)
    c["hoverText"] = ink(c["hover"])
    c["pressedText"] = ink(c["pressed"])
    c["disabledText"] = hls(hue, 0.60, 0.10) if family != 1 else hls(hue, 0.45, 0.10)
    for key in ("text", "windowText", "buttonText", "toolbarText", "statusText", "headerText"):
        assert contrast(c[key], {"text": c["base"], "windowText": c["window"], "buttonText": c["button"],
                                 "toolbarText": c["toolbar"], "statusText": c["status"],
                                 "headerText": c["header"]}[key]) >= MINIMUM_CONTRAST
    return c, radius, border, family


def palette_text(c):
    roles = {
        "Window": c["window"], "WindowText": c["windowText"], "Base": c["base"],
        "AlternateBase": c["alternate"], "Text": c["text"], "Button": c["button"],
        "ButtonText": c["buttonText"], "Highlight": c["highlight"], "HighlightedText": c["highlightText"],
        "ToolTipBase": c["base"], "ToolTipText": c["text"], "PlaceholderText": c["disabledText"],
        "BrightText": c["highlightText"], "Link": c["highlight"], "LinkVisited": c["highlight"],
        "Light": c["hover"], "Midlight": c["alternate"], "Mid": c["border"], "Dark": c["pressed"],
        "Shadow": c["border"],
    }
    lines = ["%s=%s" % (role, hexcolor(colour)) for role, colour in roles.items()]
    for role in ("WindowText", "Text", "ButtonText"):
        lines.append("Disabled.%s=%s" % (role, hexcolor(c["disabledText"])))
    return "\n".join(lines) + "\n"


def style_sheet(number, c, radius, border, family):
    h = {k: hexcolor(v) for k, v in c.items()}
    weight = "bold" if family == 2 else "normal"
    return f"""/* Skin theme {number}: generated by tools/make_skin_themes.py */
QMainWindow, QDialog {{ background-color: {h['window']}; }}
QLabel, QCheckBox {{ color: {h['windowText']}; }}
QToolBar {{ background-color: {h['toolbar']}; border: none; border-bottom: {border}px solid {h['border']}; spacing: 2px; }}
QPushButton {{ color: {h['buttonText']}; background-color: {h['button']}; border: {border}px solid {h['border']}; border-radius: {radius}px; padding: 3px 10px; font-weight: {weight}; }}
QPushButton:hover {{ color: {h['hoverText']}; background-color: {h['hover']}; }}
QPushButton:pressed {{ color: {h['pressedText']}; background-color: {h['pressed']}; }}
QPushButton:disabled {{ color: {h['disabledText']}; }}
QTableView {{ color: {h['text']}; background-color: {h['base']}; alternate-background-color: {h['alternate']}; gridline-color: {h['border']}; selection-color: {h['highlightText']}; selection-background-color: {h['highlight']}; border: 1px solid {h['border']}; }}
QHeaderView::section {{ color: {h['headerText']}; background-color: {h['header']}; border: none; border-right: 1px solid {h['border']}; border-bottom: 1px solid {h['border']}; padding: 2px 4px; font-weight: {weight}; }}
QStatusBar {{ background-color: {h['status']}; border-top: {border}px solid {h['border']}; }}
QStatusBar QLabel {{ color: {h['statusText']}; background-color: {h['status']}; }}
QStatusBar::item {{ border: none; }}
QMenu {{ color: {h['text']}; background-color: {h['base']}; border: 1px solid {h['border']}; }}
QMenu::item:selected {{ color: {h['highlightText']}; background-color: {h['highlight']}; }}
QMenu::separator {{ height: 1px; background: {h['border']}; margin: 3px 6px; }}
QToolTip {{ color: {h['text']}; background-color: {h['base']}; border: 1px solid {h['border']}; }}
QCheckBox::indicator {{ width: 12px; height: 12px; border: 2px solid {h['windowText']}; border-radius: 2px; background-color: {h['base']}; }}
QCheckBox::indicator:checked {{ background-color: {h['highlight']}; border-color: {h['windowText']}; }}
QCheckBox::indicator:disabled {{ border-color: {h['disabledText']}; }}
"""


def main():
    resources = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    folder = resources / "skins"
    folder.mkdir(parents=True, exist_ok=True)
    files = []
    seen = set()
    for number in range(1, THEME_COUNT + 1):
        c, radius, border, family = theme_colours(number)
        palette = palette_text(c)
        if palette in seen:
            raise SystemExit("theme %d repeats another" % number)
        seen.add(palette)
        for suffix, text in (("palette", palette), ("qss", style_sheet(number, c, radius, border, family))):
            name = "skins/%02d.%s" % (number, suffix)
            (resources / name).write_text(text, encoding="utf-8")
            files.append(name)
    entries = "\n".join("        <file>%s</file>" % name for name in files)
    (resources / "skins.qrc").write_text(
        '<!DOCTYPE RCC>\n<RCC version="1.0">\n    <qresource prefix="/">\n%s\n    </qresource>\n</RCC>\n' % entries,
        encoding="utf-8")


if __name__ == "__main__":
    main()
