#!/usr/bin/python3
"""The page of `lumtool web` in a real browser: Debian's chromium, headless,
driven through chromedriver, the page opened from file:// with no server.

usage: web_page_test.py LUMTOOL WORKDIR
Exits 77 (skipped) only when chromium or chromedriver is not installed.
"""
import math
import os
import shutil
import subprocess
import sys
import time

LUMTOOL, WORK = sys.argv[1], sys.argv[2]
SKIP = 77

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("chromium or chromedriver is not installed (scripts/deps.sh --test installs them)")
    sys.exit(SKIP)

from PIL import Image, ImageChops, ImageStat  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

failures = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what)
    if not ok:
        failures.append(what)


def lumtool(*args):
    subprocess.run([LUMTOOL, *args], check=True, stdout=subprocess.DEVNULL)


def browser(lang="en-US"):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                "--force-device-scale-factor=1", "--window-size=1000,800",
                "--disable-dev-shm-usage", "--lang=" + lang):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"intl.accept_languages": lang})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait_for(driver, script, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if driver.execute_script(script):
            return True
        time.sleep(0.05)
    return False


def attr(driver, name):
    return driver.execute_script(
        "return document.getElementById('viewer').getAttribute(arguments[0])", name)


def shown_picture(driver, width, height):
    """The picture as painted, cut out of a screenshot: the page shows it
    centred in the stage at its own size when the stage is larger."""
    rect = driver.execute_script(
        "var r = document.getElementById('stage').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];")
    left = int(rect[0] + round((rect[2] - width) / 2))
    top = int(rect[1] + round((rect[3] - height) / 2))
    path = os.path.join(WORK, "screen.png")
    driver.save_screenshot(path)
    return Image.open(path).convert("RGB").crop((left, top, left + width, top + height))


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


def drag_arc(driver, degrees, start=-90):
    """A stroke round the stage centre from `start` degrees (screen angles,
    clockwise positive) through `degrees`, in small moves."""
    cx, cy, r = driver.execute_script(
        "var s = document.getElementById('stage').getBoundingClientRect();"
        "return [s.left + s.width / 2, s.top + s.height / 2, Math.min(s.width, s.height) / 3];")
    steps = max(8, int(abs(degrees) / 4))
    points = []
    for i in range(steps + 1):
        a = math.radians(start + degrees * i / steps)
        points.append((int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a)))))
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(*points[0])
    actions.pointer_action.pointer_down()
    for p in points[1:]:
        actions.pointer_action.move_to_location(*p)
    actions.pointer_action.pointer_up()
    actions.perform()


def drag_through_centre(driver, steps):
    """A stroke straight down (steps > 0) or up from the stage centre, in
    small moves, long enough for `steps` tilt steps and half of one more: the
    page takes a step for each eighth of the stage's height (at least 24
    pixels)."""
    cx, cy, unit = driver.execute_script(
        "var s = document.getElementById('stage').getBoundingClientRect();"
        "return [s.left + s.width / 2, s.top + s.height / 2, Math.max(24, s.height / 8)];")
    length = (abs(steps) + 0.5) * unit * (1 if steps > 0 else -1)
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(int(cx), int(cy))
    actions.pointer_action.pointer_down()
    for i in range(1, 21):
        actions.pointer_action.move_to_location(int(cx), int(round(cy + length * i / 20)))
    actions.pointer_action.pointer_up()
    actions.perform()


def painted(driver):
    return wait_for(driver, "return document.getElementById('viewer').dataset.painted === '1'")


def press(driver, key):
    driver.find_element("id", "viewer").send_keys(key)


os.makedirs(WORK, exist_ok=True)
data = os.path.join(WORK, "turn.lum")
expected_dir = os.path.join(WORK, "expected")
page_dir = os.path.join(WORK, "page")
for d in (expected_dir, page_dir):
    shutil.rmtree(d, ignore_errors=True)
os.makedirs(expected_dir)
# Upright pictures at tilts 25 and 35: the shown picture is the stored one,
# which the batch export writes unchanged as PNG.
lumtool("demo", data, "--size", "320x240", "--step", "30", "--tilts", "25,35", "--upright",
        "--format", "png")
lumtool("export", data, expected_dir, "--format", "png")
lumtool("web", data, page_dir, "--quality", "95")
first = Image.open(os.path.join(expected_dir, "0001_25_000.png")).convert("RGB")
second = Image.open(os.path.join(expected_dir, "0002_25_030.png")).convert("RGB")

driver = browser()
try:
    driver.get("file://" + os.path.join(page_dir, "index.html"))
    check(wait_for(driver, "return document.getElementById('viewer').dataset.painted === '1'"),
          "the first picture is painted")
    check(attr(driver, "data-tilt") == "25" and attr(driver, "data-frame") == "0",
          "the page starts on the lowest tilt at its first picture")
    shot = shown_picture(driver, 320, 240)
    near, far = mean_difference(shot, first), mean_difference(shot, second)
    check(near < 3 and far > 3 * near,
          "the painted picture is the shown frame (mean difference %.2f, %.2f to the next)"
          % (near, far))
    check(wait_for(driver, "return document.getElementById('viewer').hasAttribute('data-complete')")
          and attr(driver, "data-loaded") == "24", "all 24 pictures load in the background")

    drag_arc(driver, 100)
    check(attr(driver, "data-frame") == "3",
          "a clockwise stroke of 100 degrees turns 3 pictures of 30 degrees forward (got %s)"
          % attr(driver, "data-frame"))
    drag_arc(driver, -200)
    check(attr(driver, "data-frame") == "9",
          "a counter-clockwise stroke of 200 degrees turns 6 back, wrapping (got %s)"
          % attr(driver, "data-frame"))

    press(driver, Keys.ARROW_RIGHT)
    check(attr(driver, "data-frame") == "10", "Right steps forward")
    press(driver, Keys.ARROW_LEFT)
    press(driver, Keys.ARROW_LEFT)
    check(attr(driver, "data-frame") == "8", "Left steps back")
    press(driver, Keys.ARROW_DOWN)
    check(attr(driver, "data-tilt") == "35", "Down goes to the next steeper tilt")
    press(driver, Keys.ARROW_DOWN)
    check(attr(driver, "data-tilt") == "35", "Down at the steepest tilt stays")
    press(driver, Keys.ARROW_UP)
    check(attr(driver, "data-tilt") == "25" and attr(driver, "data-frame") == "8",
          "Up goes back, and the tilt kept its own picture")
    drag_through_centre(driver, 1)
    check(attr(driver, "data-tilt") == "35" and attr(driver, "data-frame") == "0",
          "a stroke down through the centre goes to the next steeper tilt without turning "
          "(got tilt %s, picture %s)" % (attr(driver, "data-tilt"), attr(driver, "data-frame")))
    drag_through_centre(driver, -1)
    check(attr(driver, "data-tilt") == "25" and attr(driver, "data-frame") == "8",
          "a stroke up through the centre goes back (got tilt %s, picture %s)"
          % (attr(driver, "data-tilt"), attr(driver, "data-frame")))

    start = int(attr(driver, "data-frame"))
    driver.find_element("id", "play").click()
    check(wait_for(driver, "return +document.getElementById('viewer').dataset.frame === %d"
                   % ((start + 3) % 12), 10), "play advances the turn")
    driver.find_element("id", "play").click()
    stopped = attr(driver, "data-frame")
    time.sleep(0.5)
    check(attr(driver, "data-frame") == stopped, "stop holds the picture")
finally:
    driver.quit()

# The top-down tilt follows the turn of the lowest other tilt, as in the viewer.
top = os.path.join(WORK, "top.lum")
top_dir = os.path.join(WORK, "top")
shutil.rmtree(top_dir, ignore_errors=True)
lumtool("demo", top, "--size", "160x120", "--step", "30", "--tilts", "0,25")
lumtool("web", top, top_dir)
driver = browser("ja")
try:
    driver.get("file://" + os.path.join(top_dir, "index.html"))
    wait_for(driver, "return document.getElementById('viewer').dataset.painted === '1'")
    check(attr(driver, "data-tilt") == "0", "data with tilt 0 starts there")
    press(driver, Keys.ARROW_RIGHT)
    press(driver, Keys.ARROW_RIGHT)
    press(driver, Keys.ARROW_DOWN)
    check(attr(driver, "data-tilt") == "25" and attr(driver, "data-frame") == "2",
          "stepping at tilt 0 turns the tilt it follows")
    check(driver.find_element("id", "infoButton").text == "情報",
          "the texts are Japanese for a Japanese browser")
    press(driver, "s")
    press(driver, Keys.ARROW_UP)
    check(attr(driver, "data-stereo") == "anaglyph"
          and driver.find_element("id", "stereo").text == "ステレオ"
          and "奥行き" in driver.find_element("id", "note").text,
          "S turns stereo on; its button and the note at tilt 0 are in Japanese")
finally:
    driver.quit()

# Tilts 0 and 35 only: the top-down tilt follows tilt 35, the second tilt of
# the page though not the second of the five a data set may have; both show
# their pictures.
sparse = os.path.join(WORK, "sparse.lum")
sparse_dir = os.path.join(WORK, "sparse")
sparse_expected = os.path.join(WORK, "sparse-expected")
for d in (sparse_dir, sparse_expected):
    shutil.rmtree(d, ignore_errors=True)
os.makedirs(sparse_expected)
lumtool("demo", sparse, "--size", "320x240", "--step", "30", "--tilts", "0,35", "--upright",
        "--format", "png")
lumtool("export", sparse, sparse_expected, "--format", "png")
lumtool("web", sparse, sparse_dir, "--quality", "95")
top_down = Image.open(os.path.join(sparse_expected, "0001_00_000.png")).convert("RGB")
tilted = Image.open(os.path.join(sparse_expected, "0002_35_000.png")).convert("RGB")
driver = browser()
try:
    driver.get("file://" + os.path.join(sparse_dir, "index.html"))
    check(painted(driver) and attr(driver, "data-tilt") == "0",
          "data with tilts 0 and 35 starts painted at tilt 0")
    shot = shown_picture(driver, 320, 240)
    check(mean_difference(shot, top_down) < 3,
          "tilt 0 shows its picture (mean difference %.2f)" % mean_difference(shot, top_down))
    drag_through_centre(driver, 1)
    shot = shown_picture(driver, 320, 240)
    check(attr(driver, "data-tilt") == "35" and painted(driver)
          and mean_difference(shot, tilted) < 3,
          "a stroke down goes to tilt 35 and shows its picture (got tilt %s, difference %.2f)"
          % (attr(driver, "data-tilt"), mean_difference(shot, tilted)))
    press(driver, Keys.ARROW_RIGHT)
    drag_through_centre(driver, -1)
    shot = shown_picture(driver, 320, 240)
    check(attr(driver, "data-tilt") == "0" and attr(driver, "data-frame") == "1"
          and painted(driver) and mean_difference(shot, top_down) > 3,
          "back at tilt 0 the picture is turned as tilt 35 turned (got tilt %s, picture %s)"
          % (attr(driver, "data-tilt"), attr(driver, "data-frame")))
finally:
    driver.quit()

# One file with the pictures inside, opened after its folder is gone.
single_dir = os.path.join(WORK, "single")
moved = os.path.join(WORK, "moved.html")
shutil.rmtree(single_dir, ignore_errors=True)
lumtool("web", data, single_dir, "--single-file", "--quality", "95")
check(os.listdir(single_dir) == ["index.html"], "--single-file writes index.html alone")
shutil.move(os.path.join(single_dir, "index.html"), moved)
shutil.rmtree(single_dir)
driver = browser()
try:
    driver.get("file://" + moved)
    check(wait_for(driver, "return document.getElementById('viewer').hasAttribute('data-complete')")
          and attr(driver, "data-loaded") == "24", "the single file loads all its pictures")
    shot = shown_picture(driver, 320, 240)
    check(mean_difference(shot, first) < 3, "the single file paints the shown frame")
finally:
    driver.quit()

# Stereo on the page, mixed in the browser from the pictures it has, against
# the core's picture of the same two frames: the folder page (pictures from
# file://, whose pixels the browser does not let the page read) and the single
# file (pictures it can read).
deep = os.path.join(WORK, "deep.lum")
lumtool("demo", deep, "--size", "320x240", "--step", "10", "--tilts", "0,35", "--upright",
        "--format", "png")
deep_pages = {"folder": os.path.join(WORK, "deep"), "single file": os.path.join(WORK, "deep1")}
for d in deep_pages.values():
    shutil.rmtree(d, ignore_errors=True)
lumtool("web", deep, deep_pages["folder"], "--quality", "95")
lumtool("web", deep, deep_pages["single file"], "--quality", "95", "--single-file")


def core_stereo(angle, mode, parallax):
    """The core's picture and the stage angles of its eyes."""
    out = os.path.join(WORK, "core-%s-%d-%d.png" % (mode, angle, parallax))
    said = subprocess.run([LUMTOOL, "stereo", deep, out, "--tilt", "35", "--angle", str(angle),
                           "--mode", mode, "--parallax", str(parallax)], check=True,
                          capture_output=True, text=True).stdout
    eyes = said.split("left eye stage angle ")[1].split(" (")[0].split(", right eye ")
    return Image.open(out).convert("RGB"), [int(a) // 10 for a in eyes]


def choose(driver, select, value):
    driver.execute_script(
        "var s = document.getElementById(arguments[0]); s.value = arguments[1];"
        "s.dispatchEvent(new Event('change'));", select, value)


def eyes(driver):
    return [int(v) for v in attr(driver, "data-eyes").split(",")] if attr(driver, "data-eyes") \
        else []


for kind, folder in deep_pages.items():
    driver = browser()
    try:
        driver.get("file://" + os.path.join(folder, "index.html"))
        wait_for(driver, "return document.getElementById('viewer').hasAttribute('data-complete')")
        press(driver, Keys.ARROW_RIGHT)
        press(driver, Keys.ARROW_DOWN)
        plain = shown_picture(driver, 320, 240)
        driver.find_element("id", "stereo").click()
        shot = shown_picture(driver, 320, 240)
        check(mean_difference(shot, plain) > 2 * mean_difference(shot, core_stereo(10, "anaglyph",
                                                                                   6)[0]),
              "%s: the anaglyph is the core's, not the plain picture (mean difference %.2f to "
              "the plain one)" % (kind, mean_difference(shot, plain)))
        check(attr(driver, "data-stereo") == "anaglyph", "%s: the stereo button turns stereo on"
              % kind)
        # Stage angles with a wrap past the last picture, parallaxes of one
        # and of two steps, every mode.
        for angle, mode, parallax in ((30, "anaglyph", 6), (350, "grey", 15),
                                      (120, "parallel", 6), (340, "cross", 20)):
            while int(attr(driver, "data-frame")) != angle // 10:
                press(driver, Keys.ARROW_RIGHT)
            choose(driver, "stereoMode", mode)
            choose(driver, "parallax", str(parallax))
            expected, expected_eyes = core_stereo(angle, mode, parallax)
            width = 640 if mode in ("parallel", "cross") else 320
            check(expected.size == (width, 240), "the core's %s picture is %dx240" % (mode, width))
            painted(driver)
            shot = shown_picture(driver, width, 240)
            diff = mean_difference(shot, expected)
            check(eyes(driver) == expected_eyes and diff < 2.5,
                  "%s: %s at %d degrees, parallax %d: the eyes are pictures %s as the core's "
                  "(got %s), mean difference to the core's picture %.2f"
                  % (kind, mode, angle, parallax, expected_eyes, eyes(driver), diff))
        choose(driver, "stereoMode", "anaglyph")
        choose(driver, "parallax", "6")
        drag_arc(driver, 95)
        expected, expected_eyes = core_stereo(int(attr(driver, "data-frame")) * 10, "anaglyph", 6)
        painted(driver)
        diff = mean_difference(shown_picture(driver, 320, 240), expected)
        check(attr(driver, "data-frame") == "7" and eyes(driver) == expected_eyes and diff < 2.5,
              "%s: a drag in stereo turns 9 pictures on, wrapping, and the anaglyph follows "
              "(picture %s, mean difference %.2f)" % (kind, attr(driver, "data-frame"), diff))
        press(driver, Keys.ARROW_UP)
        note = driver.find_element("id", "note")
        check(attr(driver, "data-tilt") == "0" and attr(driver, "data-eyes") == ""
              and note.is_displayed() and "No depth" in note.text,
              "%s: at tilt 0 stereo shows the plain picture with a note" % kind)
        top_plain = shown_picture(driver, 320, 240)
        driver.find_element("id", "stereo").click()
        check(attr(driver, "data-stereo") is None and not note.is_displayed()
              and mean_difference(shown_picture(driver, 320, 240), top_plain) < 0.5,
              "%s: stereo off, the tilt 0 picture is unchanged" % kind)
        press(driver, Keys.ARROW_DOWN)
        check(attr(driver, "data-eyes") == "" and painted(driver),
              "%s: stereo off at tilt 35 paints the plain picture" % kind)
    finally:
        driver.quit()

# A browser whose canvas has no filters cannot mix an anaglyph from pictures
# it may not read: the plain picture with a note; side by side still works.
driver = browser()
try:
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                           {"source": "delete CanvasRenderingContext2D.prototype.filter;"})
    driver.get("file://" + os.path.join(deep_pages["folder"], "index.html"))
    painted(driver)
    press(driver, Keys.ARROW_DOWN)
    plain = shown_picture(driver, 320, 240)
    driver.find_element("id", "stereo").click()
    note = driver.find_element("id", "note")
    check(attr(driver, "data-eyes") == "" and note.is_displayed()
          and "cannot mix" in note.text
          and mean_difference(shown_picture(driver, 320, 240), plain) < 0.5,
          "without canvas filters a folder page's anaglyph is the plain picture with a note")
    choose(driver, "stereoMode", "parallel")
    check(attr(driver, "data-eyes") == "0,1" and not note.is_displayed(),
          "without canvas filters side by side still works")
finally:
    driver.quit()

# Half a turn with the stage angle falling from picture to picture (170, 160,
# ... 0), packed from the exported pictures: the eyes pair back from the last
# pictures instead of wrapping, and the right eye is the earlier picture.
half_export = os.path.join(WORK, "half-export")
half = os.path.join(WORK, "half.lum")
half_dir = os.path.join(WORK, "half")
for d in (half_export, half_dir):
    shutil.rmtree(d, ignore_errors=True)
os.makedirs(half_export)
lumtool("export", deep, half_export, "--format", "png")
packed = []
for i, angle in enumerate(range(170, -10, -10)):
    packed.append(os.path.join(half_export, "%04d_35_%03d.png" % (i + 1, angle)))
    shutil.copy(os.path.join(half_export, "%04d_35_%03d.png" % (angle // 10 + 2, angle)),
                packed[-1] + ".tmp")
for p in packed:
    os.replace(p + ".tmp", p)
lumtool("pack", half, *packed, "--upright")
lumtool("web", half, half_dir)
driver = browser()
try:
    driver.get("file://" + os.path.join(half_dir, "index.html"))
    painted(driver)
    driver.find_element("id", "stereo").click()
    for picture, parallax in ((0, 6), (9, 20), (16, 20), (17, 6)):
        while int(attr(driver, "data-frame")) != picture:
            press(driver, Keys.ARROW_RIGHT)
        choose(driver, "parallax", str(parallax))
        said = subprocess.run([LUMTOOL, "stereo", half, os.path.join(WORK, "half.png"), "--angle",
                               str(170 - 10 * picture), "--parallax", str(parallax)],
                              check=True, capture_output=True, text=True).stdout
        angles = said.split("left eye stage angle ")[1].split(" (")[0].split(", right eye ")
        expected_eyes = [(170 - int(a)) // 10 for a in angles]
        check(eyes(driver) == expected_eyes,
              "falling half turn, picture %d, parallax %d: the eyes are pictures %s as the "
              "core's (got %s)" % (picture, parallax, expected_eyes, eyes(driver)))
finally:
    driver.quit()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
