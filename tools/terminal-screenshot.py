#!/usr/bin/env python3
"""Makes docs/terminal.png: the game played in a terminal (a pseudo-terminal read by pyte), its
cells drawn with a monospace font. Needs Debian's python3-pyte and python3-pil.
Usage: /usr/bin/python3 tools/terminal-screenshot.py BUILD/vurek docs/terminal.png"""
import os
import shutil
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "terminal"))
from ptyterm import Terminal  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# A meal in class 9, then four steps more: the snake seven cells long.
SCRIPT = "ticks 1000\nkey a\nidle\nkey 9\nsteps 21\nkey Down\nsteps 5\n"


def colour(value, fallback):
    return "#" + value if value != "default" else fallback


def main(vurek, out):
    folder = tempfile.mkdtemp(prefix="terminal-shot-")
    try:
        with open(os.path.join(folder, "vurek.ini"), "wb") as record:
            record.write('"Сергей",5\r\n'.encode("cp866"))
        with open(os.path.join(folder, "shot.script"), "w") as script:
            script.write(SCRIPT)
        t = Terminal([vurek, "--terminal", "--replay", "shot.script", "--speed", "300"],
                     env={"COLORTERM": "truecolor"}, cwd=folder)
        t.wait_for(lambda: sum(line.count("O") for line in t.lines()) == 7, timeout=30,
                   what="a snake of seven cells")
        font = ImageFont.truetype(FONT, 16)
        left, top, right, bottom = font.getbbox("█")
        width, height = font.getbbox("M")[2], 19
        image = Image.new("RGB", (width * t.columns, height * t.rows), "black")
        draw = ImageDraw.Draw(image)
        for row in range(t.rows):
            for column in range(t.columns):
                cell = t.cell(row + 1, column + 1)
                x, y = column * width, row * height
                draw.rectangle([x, y, x + width - 1, y + height - 1],
                               fill=colour(cell.bg, "#000000"))
                if cell.data in ("█", "▓"):  # solid, whatever the font's line height
                    draw.rectangle([x, y, x + width - 1, y + height - 1],
                                   fill=colour(cell.fg, "#aaaaaa"))
                    if cell.data == "▓":
                        for dy in range(0, height, 2):
                            for dx in range(dy % 4 // 2, width, 2):
                                draw.point((x + dx, y + dy), fill=colour(cell.bg, "#000000"))
                elif cell.data != " ":
                    draw.text((x, y + 1), cell.data, font=font, fill=colour(cell.fg, "#aaaaaa"))
        t.send("\x1b[21~")  # F10
        t.wait_exit()
        t.close()
        image.save(out)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), sys.argv[2])
