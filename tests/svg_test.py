#!/usr/bin/env python3
"""The flash pictures of vboard inspect --svg and vboard plan --svg, read back
as XML: what they name, that they are to scale, that the plan's blocks are
the plan's. With --browser, one picture is shown in headless Chromium and its
screenshot must not be blank (skipped, status 77, without chromium)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"
LEFT, WIDTH = 170, 1000
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what} {detail}")
        print(f"FAIL: {what} {detail}")


def run(*args, status=0):
    done = subprocess.run(args, capture_output=True, text=True)
    check(f"{' '.join(args[1:3])} ends {status}", done.returncode == status, f"(got {done.returncode}: {done.stderr})")
    return done


def areas(svg):
    return [r for r in svg.iter(NS + "rect") if r.get("class") == "area"]


def lanes(svg):
    return [g.get("data-title") for g in svg.iter(NS + "g") if g.get("class") == "lane"]


def check_to_scale(name, svg, size):
    for r in areas(svg):
        offset, length = int(r.get("data-offset")), int(r.get("data-length"))
        x, w = float(r.get("x")), float(r.get("width"))
        check(f"{name}: {r.get('data-label')} starts at its offset", abs(x - (LEFT + offset * WIDTH / size)) < 0.01)
        check(f"{name}: {r.get('data-label')} is as wide as its length",
              abs(w - max(2.0, length * WIDTH / size)) < 0.02, f"({w})")
        check(f"{name}: {r.get('data-label')} lies inside the flash", x >= LEFT and x + w <= LEFT + WIDTH + 2)
    legend = {t.text for t in svg.iter(NS + "text") if t.get("class") == "legend-entry"}
    check(f"{name}: the legend names every kind drawn", legend == {r.get("data-kind") for r in areas(svg)},
          f"({legend})")


def png_is_blank(path):
    data = open(path, "rb").read()
    check("the screenshot is a PNG", data[:8] == b"\x89PNG\r\n\x1a\n")
    at, idat, width = 8, b"", 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"IHDR":
            width = int.from_bytes(data[at + 8:at + 12], "big")
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    # Filtered scanlines: a blank page compresses to a handful of byte values.
    return len(set(raw)) < 16 or width == 0


def main():
    build, browser = sys.argv[1], "--browser" in sys.argv
    vboard = os.path.join(build, "vboard")
    work = tempfile.mkdtemp()
    try:
        board, image = os.path.join(work, "board"), os.path.join(work, "next.rom")
        run(vboard, "init", board)
        run(vboard, "image", board, image)
        picture = os.path.join(work, "image.svg")
        if browser:
            chromium = shutil.which("chromium")
            if chromium is None:
                print("chromium is not installed: skipped")
                return 77
            run(vboard, "inspect", image, "--svg", picture)
            profile = os.path.join(work, "profile")
            os.mkdir(profile)
            shot = os.path.join(work, "shot.png")
            subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            f"--user-data-dir={profile}", f"--screenshot={shot}", "--window-size=1220,420",
                            "file://" + picture], capture_output=True, timeout=120)
            check("chromium writes a screenshot", os.path.exists(shot))
            if os.path.exists(shot):
                check("the screenshot shows the picture", not png_is_blank(shot))
            return 1 if failures else 0

        size = os.path.getsize(image)
        run(vboard, "inspect", image, "--svg", picture)
        svg = ET.parse(picture).getroot()
        check("inspect: an SVG", svg.tag == NS + "svg")
        check("inspect: the lanes", lanes(svg) == ["descriptor regions", "firmware volumes", "records and carried areas"],
              f"({lanes(svg)})")
        labels = {r.get("data-label") for r in areas(svg)}
        for wanted in ["descriptor", "BIOS", "ME", "GbE", "descriptor record", "board data", "variable store",
                       "GbE region"]:
            check(f"inspect: names the {wanted}", wanted in labels, f"({sorted(labels)})")
        kinds = {r.get("data-kind") for r in areas(svg)}
        check("inspect: draws volumes that pass", "firmware volume" in kinds and
              "firmware volume that fails its checks" not in kinds, f"({kinds})")
        check_to_scale("inspect", svg, size)

        # Bytes with no volume in them: nothing drawn where there is nothing.
        noise = os.path.join(work, "noise.rom")
        with open(noise, "wb") as f:
            f.write(os.urandom(1 << 20))
        run(vboard, "inspect", noise, "--svg", os.path.join(work, "noise.svg"), status=1)
        noise_svg = ET.parse(os.path.join(work, "noise.svg")).getroot()
        check("random bytes: no volume drawn", not any(r.get("data-kind", "").startswith("firmware volume")
                                                       for r in areas(noise_svg)))

        plan_svg_path = os.path.join(work, "plan.svg")
        plan = json.loads(run(vboard, "plan", board, image, "/NR", "--json", "--svg", plan_svg_path).stdout)
        plan_svg = ET.parse(plan_svg_path).getroot()
        check("plan: a lane of erased and written blocks per chip",
              lanes(plan_svg)[3:] == [c["file"] + " erased, written" for c in plan["chips"]], f"({lanes(plan_svg)})")
        for chip in plan["chips"]:
            lane = next(g for g in plan_svg.iter(NS + "g") if g.get("data-title") == chip["file"] + " erased, written")
            for kind, key in [("erased", "erased"), ("written", "written")]:
                drawn = sorted((int(r.get("data-offset")), int(r.get("data-length")))
                               for r in lane.iter(NS + "rect") if r.get("data-kind") == kind)
                planned = sorted((int(r["offset"], 0) if isinstance(r["offset"], str) else r["offset"],
                                  int(r["length"], 0) if isinstance(r["length"], str) else r["length"])
                                 for r in chip[key])
                check(f"plan: the {kind} blocks of {chip['file']} are the plan's", drawn == planned and drawn,
                      f"({drawn[:3]} against {planned[:3]})")
        check_to_scale("plan", plan_svg, os.path.getsize(os.path.join(board, "flash0.bin")))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work)


sys.exit(main())
