"""What ships: the real `ruvanta` executable, started as its own process with
nothing injected but its environment (the local account service's address,
fresh home and configuration folders, a display, a session bus with a Secret
Service and the accessibility bus), driven through what the screen shows.

Run through support/with_secret_service.sh, which gives the fresh folders, the
D-Bus session and an unlocked keyring:
  sh tests/support/with_secret_service.sh /usr/bin/python3 tests/ships/test_what_ships.py \
      --app build/src/ruvanta --account-service build/tools/account-service/ruvanta-account-service
"""

import argparse
import base64
import faulthandler
import hashlib
import json
import os
import socket
import re
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from desktop_driver import (App, Desktop, UiFailure, fail_with_output, log, stored_secrets,  # noqa: E402
                            wait_until)

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test
WATCHDOG = 840  # seconds; ctest gives the test 900

# The account that the local account service knows (as scripts/run starts it).
DEMO_EMAIL = "demo@ruvanta.test"
DEMO_PASSWORD = "ruvanta-demo"
DEMO_NAME = "ผู้ทดลองใช้ Ruvanta"

LOGIN_HEADING = "เข้าสู่ระบบ Ruvanta"
LOGIN_BUTTON = "เข้าสู่ระบบ"
EMAIL_FIELD = "อีเมล (Email)"
PASSWORD_FIELD = "รหัสผ่าน (Password)"
LOGOUT_BUTTON = "ออกระบบ"
SPLASH_TITLE = "Ruvanta"
# The readiness check's refusals: either one ends the path at the splash.
NOT_INSTALLED = "คอมพิวเตอร์ของคุณยังไม่มี"
NOT_RUNNING = "พบระบบทำงานเบื้องหลังแล้ว"
DESTINATIONS = ["YTD Proxy", "Thumbnails", "mktorrent", "Poster", "Auto Batch", "Converter", "Upload Kit"]
# Qt 6.4 exposes every button control as a push button, whatever its declared
# role; the rail marks the current destination as selected.
DESTINATION_ROLE = "push button"
# Tab buttons keep a role of their own, checked when theirs is the page shown.
TAB_ROLE = "page tab"
# The tracker passkey in the announce URL is a secret of the user's.
PASSKEY = "ships0passkey"
ANNOUNCE_URL = f"https://tracker.example/announce?passkey={PASSKEY}"
# The torrent page's run that the closed window ends: another tracker, so that
# what it stores as the default is not the one Auto Batch must store later.
CUT_SHORT_ANNOUNCE_URL = f"https://hashing.example/announce?passkey={PASSKEY}"
# mktorrent reads and hashes every byte of a sparse file too: long enough to
# close the window mid-run, and no disk spent.
CUT_SHORT_SIZE = 8 << 30
# The run stopped from the jobs panel hashes a larger one: leaving the page and
# finding the job take a while on a loaded machine, and it must still run then.
STOPPED_SIZE = 128 << 30
# The announce URL fields show the passkey part as dots until this button reveals it.
REVEAL_BUTTON = "แสดง Passkey"
SESSION_LABEL = "app.ruvanta.session"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
JOBS_BUTTON = "งานทั้งหมด"  # the rail's button and the panel's list alike
STOP_BUTTON = "หยุด"
HASHING_TOOL = "สร้างไฟล์ .torrent"
STOPPED_LINE = "⏹ หยุดโดยผู้ใช้"
LEAVE_BUTTON = "หยุดทั้งหมดแล้วออก"
STILLS_LIST = "ภาพหน้าจอ"
# Fewer than the page's six: a count the page ignored would show.
KIT_STILLS = 4
# The torrent client a made torrent is handed to: a real Transmission on loopback.
CLIENT_USER = "seeder"
CLIENT_PASSWORD = "ships0client0secret"
CLIENT_PASSWORD_KEY = "torrent-client-password"


def masked_url(url):
    """What an announce URL field shows of `url` before it is revealed: the
    scheme, the host and the slash after it, then a dot for every character."""
    scheme, _, rest = url.partition("://")
    host, slash, hidden = rest.partition("/")
    return f"{scheme}://{host}{slash}" + "\u2022" * len(hidden)


def engine_answers():
    try:
        return subprocess.run(["docker", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def start_account_service(program, work_dir):
    log_path = os.path.join(work_dir, "account-service.log")
    with open(log_path, "wb") as out:
        process = subprocess.Popen(
            [program, "--listen", "127.0.0.1", "--port", "0", "--demo-email", DEMO_EMAIL,
             "--demo-password", DEMO_PASSWORD, "--demo-name", DEMO_NAME],
            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def address():
        with open(log_path, encoding="utf-8") as f:
            text = f.read()
        if process.poll() is not None:
            raise UiFailure(f"the account service ended:\n{text}")
        match = re.search(r"^listening on (\S+)$", text, re.M)
        return match.group(1) if match else None

    url = wait_until("the account service to listen", address, 60)
    log(f"  account service at {url}")
    return process, url


def app_environment(account_url):
    # A person's desktop session: none of the Qt settings the other tests use.
    env = {key: value for key, value in os.environ.items() if not key.startswith("QT_")}
    env["RUVANTA_ACCOUNT_URL"] = account_url
    return env


def read_preferences(path):
    if not os.path.isfile(path):
        raise UiFailure(f"no preferences file at {path}")
    with open(path, "rb") as f:
        raw = f.read()
    values = {}
    for line in raw.decode("utf-8").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key.strip()] = value.strip()
    return raw, values


def secrets_named(key):
    """The texts stored in the Secret Service under the application's `key`."""
    return [text for attributes, text in stored_secrets() if attributes.get("user", "").endswith("/" + key)]


def the_token():
    tokens = secrets_named("token")
    if len(tokens) != 1 or not tokens[0]:
        raise UiFailure(f"expected one stored token in the Secret Service, found {len(tokens)}")
    return tokens[0]


def check_preferences_after_login(path):
    raw, values = read_preferences(path)
    if values.get("username") != DEMO_NAME:
        raise UiFailure(f"the preferences hold username={values.get('username')!r}, not {DEMO_NAME!r}:\n"
                        f"{raw.decode('utf-8', 'replace')}")
    if values.get("isLoggedIn") != "true":
        raise UiFailure(f"the preferences hold isLoggedIn={values.get('isLoggedIn')!r}")
    if DEMO_PASSWORD.encode() in raw:
        raise UiFailure("the preferences file holds the password")
    token = the_token()
    if token.encode() in raw or token.upper().encode() in raw:
        raise UiFailure("the preferences file holds the token")
    if re.search(rb"[0-9A-Fa-f]{32,}", raw):
        raise UiFailure("the preferences file holds a long hexadecimal secret")
    log(f"  {path} holds username and isLoggedIn, neither the password nor the token")


def files_holding(top, text):
    """Every file under `top` whose bytes hold `text`."""
    holders = []
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if text.encode("utf-8") in f.read():
                    holders.append(path)
    return holders


def check_single_store(config_home, expected):
    """The user's name is kept in the store named after the application and in
    no other file (a store without the application's identity has another name)."""
    holders = files_holding(config_home, DEMO_NAME)
    if holders != [expected]:
        raise UiFailure(f"expected the user's name in {expected} alone, found it in {holders}")


def wait_for_login_card(app, desktop, account_host):
    """The splash, its readiness check against the real engine, then the login card."""
    seen, _ = app.first_of([
        ("the splash screen", lambda: app.query("label", SPLASH_TITLE)),
        ("the login card", lambda: app.query("push button", LOGIN_BUTTON)),
    ], timeout=120)
    if seen == "the splash screen":
        log("  the splash screen shows")
        desktop.screenshot("splash")
    seen, node = app.first_of([
        ("the login card", lambda: app.query("push button", LOGIN_BUTTON)),
        ("the not-installed view", lambda: app.query(contains=NOT_INSTALLED)),
        ("the not-running view", lambda: app.query(contains=NOT_RUNNING)),
    ], timeout=180)
    if seen != "the login card":
        raise UiFailure(f"the readiness check did not pass: {seen}\n{app.describe()}")
    app.find("label", LOGIN_HEADING)
    # The card names the host of the account service the environment gave.
    app.wait_text(f"Quorvane ({account_host})")
    app.find("text", EMAIL_FIELD)
    app.find("password text", PASSWORD_FIELD)  # named, and still marked as secret
    log("  the login card shows")
    desktop.screenshot("login-card")


def log_in(app, desktop):
    app.fill(EMAIL_FIELD, DEMO_EMAIL)
    app.fill(PASSWORD_FIELD, DEMO_PASSWORD, secret=True)
    desktop.screenshot("login-filled")
    app.press_button(LOGIN_BUTTON)
    seen, node = app.first_of([
        ("the user's name in the rail", lambda: app.query("label", DEMO_NAME)),
        ("a snack bar", lambda: app.query("alert")),
    ], timeout=120)
    if seen != "the user's name in the rail":
        desktop.screenshot("login-failed")
        raise UiFailure(f"the login failed with the snack bar {node[0].name!r}\n{app.describe()}")
    app.find("push button", LOGOUT_BUTTON)
    tabs = [app.find(DESTINATION_ROLE, destination) for destination in DESTINATIONS]
    if not tabs[0].getState().contains(pyatspi.STATE_SELECTED):
        raise UiFailure(f"the first destination {DESTINATIONS[0]!r} is not the selected one\n{app.describe()}")
    app.wait_gone("push button", LOGIN_BUTTON)
    log(f"  the rail shows {DEMO_NAME!r}, the logout button and the seven destinations, the first selected")
    desktop.screenshot("main-layout")


def make_video(folder, name, seconds=10):
    """A small 320x180 H.264 video made with ffmpeg's test source in the ffmpeg image."""
    os.makedirs(folder, exist_ok=True)
    made = subprocess.run(
        ["docker", "run", "--rm", "-v", f"{folder}:/data", "zandrivo/my-ffmpeg", "ffmpeg", "-v", "error",
         "-f", "lavfi", "-i", f"testsrc=size=320x180:rate=5:duration={seconds}", "-c:v", "libx264",
         "-preset", "ultrafast", name], capture_output=True, text=True, timeout=300)
    path = os.path.join(folder, name)
    if made.returncode != 0 or not os.path.getsize(path):
        raise UiFailure(f"could not make the test video {name}: {made.stderr}")
    return path


def written_file(path):
    """The bytes of a file a job reported written; a missing or empty one fails."""
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        raise UiFailure(f"the job reported success but {path} is missing or empty")
    with open(path, "rb") as f:
        return f.read()


def picture_size(path):
    """("png" or "jpeg", width, height) from the file's own header."""
    data = written_file(path)
    if data.startswith(PNG_SIGNATURE) and data[12:16] == b"IHDR":
        return ("png", *struct.unpack(">II", data[16:24]))
    if data.startswith(b"\xff\xd8"):
        at = 2
        while at + 9 <= len(data) and data[at] == 0xFF:
            marker = data[at + 1]
            # A start-of-frame segment (C0 to CF but for C4, C8 and CC) holds the size.
            if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
                height, width = struct.unpack(">HH", data[at + 5:at + 9])
                return "jpeg", width, height
            at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    raise UiFailure(f"{path} is neither a PNG nor a JPEG with a frame header")


def bdecode(data, at=0):
    """One bencoded value starting at `at`, and where it ends."""
    kind = data[at:at + 1]
    if kind == b"i":
        end = data.index(b"e", at)
        return int(data[at + 1:end]), end + 1
    if kind in (b"l", b"d"):
        items, at = [], at + 1
        while data[at:at + 1] != b"e":
            item, at = bdecode(data, at)
            items.append(item)
        return (dict(zip(items[::2], items[1::2])) if kind == b"d" else items), at + 1
    colon = data.index(b":", at)
    end = colon + 1 + int(data[at:colon])
    return data[colon + 1:end], end


def check_torrent(path, video):
    """A private torrent of exactly `video`, announcing to ANNOUNCE_URL."""
    torrent, end = bdecode(written_file(path))
    info = torrent.get(b"info", {})
    with open(video, "rb") as f:
        content = f.read()
    piece = info.get(b"piece length", 0)
    problems = [what for what, ok in [
        ("the whole file is bencoded", end == os.path.getsize(path)),
        ("the announce URL", torrent.get(b"announce") == ANNOUNCE_URL.encode()),
        ("the private flag", info.get(b"private") == 1),
        ("the video's name", info.get(b"name") == os.path.basename(video).encode()),
        ("the video's length", info.get(b"length") == len(content)),
        ("the first piece's hash", piece > 0 and info.get(b"pieces", b"")[:20] ==
         hashlib.sha1(content[:piece]).digest()),
    ] if not ok]
    if problems:
        raise UiFailure(f"{path} is wrong in: {', '.join(problems)}")


def convert_a_video(app, desktop, work_dir):
    """The converter page: pick a video in the real file dialog, remux it to MKV;
    returns the video."""
    log("the converter remuxes a real video picked in the file dialog")
    source = make_video(os.path.join(work_dir, "videos"), "sample clip.mp4")
    app.select(DESTINATION_ROLE, DESTINATIONS[5])
    app.find("label", "ยังไม่ได้เลือกไฟล์")
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ", source)
    app.wait_text(source)
    app.press_button("เริ่มแปลงไฟล์ (Convert)")
    app.wait_text("🎉 แปลงไฟล์สำเร็จ!", timeout=300)
    desktop.screenshot("converted")
    written_file(os.path.join(work_dir, "videos", "sample clip_converted.mp4"))
    log("  the converted file is next to its source")
    return source


def auto_batch(app, desktop, work_dir, config_home):
    """Auto Batch: one video into a folder of its own with its sheet, private
    torrent and poster still; the announce URL is remembered in the keyring."""
    log("Auto Batch files a real video with its sheet, torrent and poster still")
    title = "batch clip"
    # The poster still is taken two minutes in.
    source = make_video(os.path.join(work_dir, "batch"), title + ".mp4", seconds=130)
    app.select(DESTINATION_ROLE, DESTINATIONS[4])
    # The field shows the passkey masked: what it holds is counted, not read.
    app.fill("Announce URL สำหรับไฟล์ Torrent", ANNOUNCE_URL, secret=True)
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ (เลือกได้ทีละหลายไฟล์)", source)
    app.find("label", "เลือกไว้ 1 ไฟล์ เตรียมพร้อมลุย!")
    desktop.screenshot("auto-batch-chosen")
    app.press_button("เริ่มการประมวลผล Auto Batch 🚀")
    app.wait_outcome(f"✅ เสร็จสิ้นเรื่อง: {title}", "❌", timeout=300)
    app.wait_text("🎉 ประมวลผล Auto Batch เสร็จสมบูรณ์ทุกเรื่องแล้ว!")
    desktop.screenshot("auto-batch")

    folder = os.path.join(os.path.dirname(source), title)
    video = os.path.join(folder, os.path.basename(source))
    if os.path.exists(source) or not os.path.isfile(video):
        raise UiFailure(f"the video was not moved into {folder}")
    # The sheet at the batch's fixed width, the still at the video's.
    for name, width in ((f"{title}_thumb.jpg", 1024), (f"{title}_poster.jpg", 320)):
        found = picture_size(os.path.join(folder, name))
        if found[:2] != ("jpeg", width):
            raise UiFailure(f"{name} is a {found[0]} {found[1]} px wide, not a JPEG {width} px wide")
    check_torrent(os.path.join(folder, f"{title}.torrent"), video)
    log(f"  {folder} holds the video, its sheet, still and a private torrent of it")

    if secrets_named("savedAnnounceUrl") != [ANNOUNCE_URL]:
        raise UiFailure(f"the Secret Service does not hold {ANNOUNCE_URL!r} alone as the default announce URL")
    holders = files_holding(config_home, PASSKEY)
    if holders:
        raise UiFailure(f"the tracker passkey is kept in {holders}")
    log("  the announce URL is remembered in the keyring and in no configuration file")


def make_a_thumbnail_sheet(app, desktop, video):
    """The thumbnail page: a 3x2 sheet 1920 px wide beside the video."""
    log("the thumbnail page makes a sheet of a chosen grid and width")
    app.select(DESTINATION_ROLE, DESTINATIONS[1])
    app.fill("คอลัมน์", "3")
    app.fill("แถว", "2")
    app.choose("ความกว้างรวมของภาพ", "1920 px")
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ", video)
    app.wait_text(os.path.basename(video))
    app.press_button("เริ่มสร้าง Thumbnail")
    app.wait_outcome("สร้างเสร็จสมบูรณ์! (รูปกว้างรวม 1920 px)", "เกิดข้อผิดพลาด", timeout=300)
    desktop.screenshot("thumbnail-sheet")
    sheet = os.path.splitext(video)[0] + "_thumb.jpg"
    kind, width, height = picture_size(sheet)
    # Two rows of 16:9 frames a third of the width wide (720 px), less the
    # margins, plus the header: two or four columns, or three rows, are far off.
    if kind != "jpeg" or width != 1920 or not 720 * 0.9 < height < 720 * 1.3:
        raise UiFailure(f"{sheet} is a {kind} of {width}x{height}, not a 1920 px wide sheet of two rows")
    log(f"  {os.path.basename(sheet)} is {width}x{height}")


def make_a_poster(app, desktop, video):
    """The poster page: random stills, one chosen, a line of text, saved as PNG
    where the save dialog suggests."""
    log("the poster page grabs stills and saves one with text as a PNG")
    app.select(DESTINATION_ROLE, DESTINATIONS[3])
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ", video)
    app.press_button("สุ่มดึงรูปจากวิดีโอ (Docker)")
    app.wait_outcome("ดึงภาพสุ่ม 16 ภาพเสร็จเรียบร้อยแล้ว!", "เกิดข้อผิดพลาด", timeout=300)
    frames = app.find("list", "ภาพที่ดึงได้")
    cells = [node for node in (frames.getChildAtIndex(i) for i in range(frames.childCount))
             if node.getRoleName() == "push button"]
    names = [cell.name for cell in cells]
    numbers = {int(m.group(1)) for m in (re.fullmatch(r"frame_(\d+)\.jpg", name) for name in names) if m}
    if not names or len(numbers) != len(names) or not numbers <= set(range(1, 17)):
        raise UiFailure(f"the grabbed stills are listed as {names}")
    app.select("push button", names[0], state=pyatspi.STATE_CHECKED)
    checked = [cell.name for cell in cells if cell.getState().contains(pyatspi.STATE_CHECKED)]
    if checked != names[:1]:
        raise UiFailure(f"after a click on {names[0]} the chosen stills are {checked}")
    app.fill("ข้อความที่จะแทรกบนโปสเตอร์", "Ruvanta ships")
    desktop.screenshot("poster-chosen")
    poster = app.save_in_file_dialog("บันทึกโปสเตอร์")
    suggested = os.path.splitext(os.path.basename(video))[0] + "_poster.png"
    if os.path.basename(poster) != suggested:
        raise UiFailure(f"the save dialog suggested {os.path.basename(poster)!r}, not {suggested!r}")
    app.wait_outcome("🎉 บันทึกโปสเตอร์เสร็จสมบูรณ์!", "เกิดข้อผิดพลาด", timeout=120)
    app.wait_text("📁 ไฟล์: " + suggested)
    desktop.screenshot("poster-saved")
    kind, width, height = picture_size(poster)
    if kind != "png" or width < 16 or abs(width / height - 16 / 9) > 0.02:
        raise UiFailure(f"{poster} is a {kind} of {width}x{height}, not a 16:9 PNG")
    log(f"  {poster} is a {width}x{height} PNG")


def make_an_upload_kit(app, desktop, video):
    """The upload kit page: the video's media info, stills at its own size and a
    description that names them, written beside it and shown on the page; the
    description copied to the clipboard."""
    log("the upload kit page writes a video's media info, stills and description beside it")
    folder, name = os.path.split(video)
    title = os.path.splitext(name)[0]
    app.select(DESTINATION_ROLE, DESTINATIONS[6])
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ", video)
    app.wait_text(video)
    for step in ("Media Info", "ภาพหน้าจอ", "คำอธิบาย (BBCode)"):
        app.check(step)
    app.step_spin_box("จำนวนภาพหน้าจอ", KIT_STILLS)
    desktop.screenshot("upload-kit-chosen")
    app.press_button("สร้างชุดอัปโหลด")
    app.wait_outcome("🎉 สร้างชุดอัปโหลดเสร็จสมบูรณ์!", "❌", timeout=300)
    desktop.screenshot("upload-kit")

    # The report was read in the container's folder: the file's name alone, no folder of either side.
    report = written_file(os.path.join(folder, f"{title}_mediainfo.txt")).decode("utf-8")
    complete = [line.partition(":")[2].strip() for line in report.splitlines() if line.startswith("Complete name")]
    if complete != [name] or "/data" in report or folder in report:
        raise UiFailure(f"{title}_mediainfo.txt names the video as {complete}, not {name!r} alone:\n{report}")
    stills = [f"{title}_{slot:02d}.png" for slot in range(1, KIT_STILLS + 1)]
    screens = os.path.join(folder, "screens")
    if sorted(os.listdir(screens)) != stills:
        raise UiFailure(f"{screens} holds {sorted(os.listdir(screens))}, not {stills}")
    for still in stills:
        found = picture_size(os.path.join(screens, still))
        if found != ("png", 320, 180):
            raise UiFailure(f"{still} is a {found[0]} of {found[1]}x{found[2]}, not a PNG of the video's 320x180")
    description = written_file(os.path.join(folder, f"{title}_description.txt")).decode("utf-8")
    images = re.findall(r"^\[img\](.*)\[/img\]$", description, re.M)
    if title not in description or images != stills:
        raise UiFailure(f"{title}_description.txt names {images} as its stills, not {stills}, or lacks "
                        f"{title!r}:\n{description}")
    log(f"  {folder} holds the report, {KIT_STILLS} stills of 320x180 in screens/ and the description")

    # The page shows what it wrote.
    app.find(TAB_ROLE, f"ภาพหน้าจอ ({KIT_STILLS})")
    shown = app.find("list", STILLS_LIST)
    cells = [cell.name for cell in (shown.getChildAtIndex(i) for i in range(shown.childCount))
             if cell.getRoleName() == "push button"]
    if sorted(cells) != stills:
        raise UiFailure(f"the list {STILLS_LIST!r} shows {cells}, not {stills}\n{app.describe()}")
    for tab, text in (("Media Info", report), ("คำอธิบาย", description)):
        app.select(TAB_ROLE, tab, state=pyatspi.STATE_CHECKED)
        area = app.find("text", tab)
        # A text area's lines read as paragraphs, each ended by U+2029.
        wait_until(f"the tab {tab!r} to show what the kit wrote",
                   lambda: area.queryText().getText(0, -1).replace("\u2029", "\n") == text, 30, app.describe)
    desktop.screenshot("upload-kit-description")
    app.press_button("คัดลอกคำอธิบาย")
    app.find("alert", "คัดลอกคำอธิบายแล้ว")
    pasted = desktop.clipboard_text()
    if pasted != description:
        raise UiFailure(f"the clipboard holds {pasted!r}, not the description")
    log(f"  the page lists the {KIT_STILLS} stills, shows the report and the description, and copies it")


def docker_lines(*arguments):
    done = subprocess.run(["docker", *arguments], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise UiFailure(f"docker {' '.join(arguments)} failed: {done.stderr}")
    return done.stdout.split()


def start_hashing_a_big_file(app, desktop, folder, size):
    """The torrent page: a large file picked in the file dialog and hashing
    begun; returns the label of the application's containers and the file."""
    log("the torrent page starts hashing a large file")
    os.makedirs(folder)
    source = os.path.join(folder, "long_hashing.mkv")
    with open(source, "wb") as f:
        f.truncate(size)
    app.select(DESTINATION_ROLE, DESTINATIONS[2])
    app.fill("Announce URL (Tracker)", CUT_SHORT_ANNOUNCE_URL, secret=True)
    app.pick_in_file_dialog("เลือกไฟล์ต้นฉบับ (.mkv, .mp4, ฯลฯ)", source)
    app.wait_text("เป้าหมาย: " + os.path.basename(source))
    app.press_button("เริ่มสร้างไฟล์ Torrent")
    # mktorrent's redrawn progress row: the container runs and writes its output.
    app.wait_outcome("Hashed ", "เกิดข้อผิดพลาด", timeout=120)
    desktop.screenshot("hashing")
    sessions = docker_lines("ps", "--filter", f"label={SESSION_LABEL}", "--filter", f"volume={folder}",
                            "--format", f'{{{{.Label "{SESSION_LABEL}"}}}}')
    if len(sessions) != 1:
        raise UiFailure(f"expected one running container hashing in {folder}, found {len(sessions)}: the "
                        "hashing ended before it could be stopped, or never ran in a container")
    return f"{SESSION_LABEL}={sessions[0]}", source


def check_nothing_outlives(folder, label, ended):
    """No container of the application remains once its run `ended`, nor a
    .torrent of the cut-short run (mktorrent opens its output before it hashes)."""
    def containers_left():
        return docker_lines("ps", "--all", "--quiet", "--filter", f"label={label}")

    try:
        wait_until("no container of the application to remain", lambda: not containers_left(), 5)
    except UiFailure:
        raise UiFailure(f"the containers {containers_left()} of the application still exist once {ended}") \
            from None
    for pause, look in ((0, f"once {ended}"), (3, "a few seconds later")):
        time.sleep(pause)
        written = [name for name in os.listdir(folder) if name.endswith(".torrent")]
        if written:
            raise UiFailure(f"{folder} holds {written} {look}")
    log(f"  the hashing container and its half-written .torrent are gone once {ended}")


def source_state(path):
    """What a run that only reads the file leaves as it was: the same file, its
    size, its time of change and no block written into the sparse file."""
    found = os.stat(path)
    return found.st_ino, found.st_size, found.st_mtime_ns, found.st_blocks


def job_card(app, tool, input_name, state):
    """The card of the jobs panel for the job of `tool` on `input_name` once it
    shows `state`; the card's name says all three."""
    jobs = app.find("list", JOBS_BUTTON)
    return next(iter(app.query("list item", f"{tool} {input_name} {state}", within=jobs)), None)


def stop_from_the_jobs_panel(app, desktop, folder, label, source):
    """Another page, the jobs panel opened from the rail, the running hashing
    job's stop button: the job ends as stopped with the line that says so, its
    container and half-written .torrent are gone, the file it read is as it was."""
    log("the jobs panel stops the hashing from another page")
    before = source_state(source)
    name = os.path.basename(source)
    app.select(DESTINATION_ROLE, DESTINATIONS[0])
    # The rail's button counts the running jobs.
    jobs_button = app.find("push button", JOBS_BUTTON)
    wait_until("the jobs button to count one running job", lambda: jobs_button.description == "1 งานยังทำอยู่",
               30, app.describe)
    app.click(jobs_button)
    card = wait_until(f"the card of hashing {name} in the jobs panel",
                      lambda: job_card(app, HASHING_TOOL, name, "กำลังทำงาน"), 30, app.describe)
    app.find("progress bar", None, within=card)
    # What the stop must remove: mktorrent opens its output before it hashes.
    if sorted(os.listdir(folder)) != sorted([name, os.path.splitext(name)[0] + ".torrent"]):
        raise UiFailure(f"{folder} holds {sorted(os.listdir(folder))} while mktorrent hashes, not the source and "
                        "the .torrent it writes")
    desktop.screenshot("jobs-panel-running")
    app.press_button(STOP_BUTTON, within=card)
    card = wait_until("the job's card to say it stopped", lambda: job_card(app, HASHING_TOOL, name, "หยุดแล้ว"),
                      120, app.describe)
    # Its stop button and progress bar go with the run.
    wait_until("the job's stop button and progress bar to go",
               lambda: not app.query("push button", STOP_BUTTON, within=card) + app.query("progress bar", within=card),
               30, app.describe)
    if jobs_button.description:
        raise UiFailure(f"the jobs button still says {jobs_button.description!r} with no job running")
    desktop.screenshot("jobs-panel-stopped")
    check_nothing_outlives(folder, label, "the job stopped")
    if source_state(source) != before:
        raise UiFailure(f"the stopped run changed {source}: {before} became {source_state(source)}")
    if os.listdir(folder) != [name]:
        raise UiFailure(f"{folder} holds {sorted(os.listdir(folder))}, not the source alone")
    log(f"  {name} is as it was and alone in its folder")

    app.press_button("ดู log", within=card)
    shown_log = app.find("list", f"{HASHING_TOOL} · {name}")

    def last_line():
        rows = app.query("list item", within=shown_log)
        at = [(row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y, row.name) for row in rows]
        return max(at)[1] if at else None

    wait_until(f"the job's log to end with {STOPPED_LINE!r}", lambda: last_line() == STOPPED_LINE, 30,
               app.describe)
    desktop.screenshot("job-log-stopped")
    app.press_button("ปิด", within=app.enclosing(shown_log, "dialog"))
    app.wait_gone("list", shown_log.name)
    app.press_button("ปิด")
    app.wait_gone("list", JOBS_BUTTON)
    log(f"  the job's log ends with {STOPPED_LINE!r}")


def close_while_hashing(app, desktop):
    """Closing the window while a job runs asks first; leaving stops the job."""
    log("  closing the window while mktorrent hashes")
    app.ask_to_close()
    question = app.find("label", "1 งานยังทำอยู่ หยุดทั้งหมดแล้วออก?")
    app.find("push button", "อยู่ต่อ")
    desktop.screenshot("quit-question")
    if app.process.poll() is not None:
        raise UiFailure("the program ended while it asked whether to stop its job")
    app.press_button(LEAVE_BUTTON, within=app.enclosing(question, "dialog"))
    if app.wait_ended() != 0:
        raise UiFailure("the first start did not end cleanly")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Transmission:
    """transmission-daemon on loopback with a throwaway configuration."""

    def __init__(self, work_dir):
        self.port = free_port()
        config = os.path.join(work_dir, "transmission")
        downloads = os.path.join(work_dir, "transmission-downloads")
        os.makedirs(downloads)
        self.output = open(os.path.join(work_dir, "transmission.log"), "wb")
        self.process = subprocess.Popen(
            ["transmission-daemon", "-f", "--config-dir", config, "-p", str(self.port), "-P", str(free_port()),
             "-t", "-u", CLIENT_USER, "-v", CLIENT_PASSWORD, "-a", "127.0.0.1", "-r", "127.0.0.1",
             "-w", downloads, "-M", "-O", "-Y"],
            stdout=self.output, stderr=subprocess.STDOUT)
        self.address = f"http://127.0.0.1:{self.port}"
        self.session = ""
        wait_until("transmission-daemon to answer", self.answers, 30)

    def call(self, method, arguments):
        credentials = base64.b64encode(f"{CLIENT_USER}:{CLIENT_PASSWORD}".encode()).decode()
        body = json.dumps({"method": method, "arguments": arguments}).encode()
        for _ in range(2):  # the first answer of a session is its id
            request = urllib.request.Request(self.address + "/transmission/rpc", body, method="POST", headers={
                "Authorization": "Basic " + credentials, "X-Transmission-Session-Id": self.session})
            try:
                with urllib.request.urlopen(request, timeout=10) as answer:
                    return json.loads(answer.read())
            except urllib.error.HTTPError as error:
                if error.code != 409:
                    raise
                self.session = error.headers.get("X-Transmission-Session-Id", "")
        raise UiFailure("transmission-daemon kept asking for a new session id")

    def answers(self):
        try:
            return self.call("session-get", {}).get("result") == "success"
        except (OSError, urllib.error.URLError):
            return False

    def torrents(self):
        fields = ["name", "downloadDir", "percentDone", "haveValid", "sizeWhenDone", "status"]
        return self.call("torrent-get", {"fields": fields})["arguments"]["torrents"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.close()


def hand_a_torrent_to_a_client(app, desktop, work_dir, config_home):
    """The torrent page makes a torrent of a real video and hands it to a real
    Transmission set up through the page's dialog: the client checks the data
    in the video's folder and seeds it; its password is kept only in the keyring."""
    log("the torrent page hands a torrent it made to a real Transmission")
    client = Transmission(work_dir)
    try:
        source = make_video(os.path.join(work_dir, "seed, 'x'"), "seed_clip.mkv", seconds=4)
        folder = os.path.dirname(source)
        app.pick_in_file_dialog("เลือกไฟล์ต้นฉบับ (.mkv, .mp4, ฯลฯ)", source)
        app.wait_text("เป้าหมาย: " + os.path.basename(source))
        app.press_button("เริ่มสร้างไฟล์ Torrent")
        app.wait_outcome("🎉 สร้างไฟล์ .torrent เสร็จสมบูรณ์!", "เกิดข้อผิดพลาด", timeout=120)

        app.press_button("ตั้งค่าโปรแกรม Torrent")
        app.choose("โปรแกรม", "Transmission")
        app.fill("ที่อยู่ (Web UI / RPC)", client.address)
        app.fill("ชื่อผู้ใช้", CLIENT_USER)
        app.fill("รหัสผ่าน", CLIENT_PASSWORD, secret=True)
        desktop.screenshot("torrent-client-setup")
        app.press_button("บันทึก")
        app.wait_text("Transmission · " + client.address)

        app.press_button("ส่งให้โปรแกรม Torrent")
        app.wait_outcome("🌱 Transmission ตรวจไฟล์ครบ 100 %", "❌", timeout=120)
        desktop.screenshot("torrent-handed-over")
        torrents = client.torrents()
        if [(t["name"], t["downloadDir"].rstrip("/"), t["percentDone"]) for t in torrents] != [
                ("seed_clip.mkv", folder, 1)]:
            raise UiFailure(f"Transmission holds {torrents}, not seed_clip.mkv checked complete in {folder}")
        log(f"  Transmission checked seed_clip.mkv complete in {folder} and seeds it")

        if secrets_named(CLIENT_PASSWORD_KEY) != [CLIENT_PASSWORD]:
            raise UiFailure("the Secret Service does not hold the client's password alone")
        holders = files_holding(config_home, CLIENT_PASSWORD)
        if holders:
            raise UiFailure(f"the client's password is kept in {holders}")
        log("  the client's password is in the keyring and in no configuration file")
    finally:
        client.stop()


def walk_the_path(desktop, program, env, work_dir, config_home, apps):
    preferences = os.path.join(config_home, "Ruvanta", "Ruvanta.conf")
    account_host = urllib.parse.urlsplit(env["RUVANTA_ACCOUNT_URL"]).hostname

    log("first start: splash, login, the rail")
    first = App(desktop, [program], env, os.path.join(work_dir, "ruvanta-1.log")).start()
    apps.append(first)
    wait_for_login_card(first, desktop, account_host)
    log_in(first, desktop)
    check_preferences_after_login(preferences)
    check_single_store(config_home, preferences)
    stopped_folder = os.path.join(work_dir, "stopped")
    hashing_folder = os.path.join(work_dir, "hashing")
    label = None
    try:
        label, source = start_hashing_a_big_file(first, desktop, stopped_folder, STOPPED_SIZE)
        stop_from_the_jobs_panel(first, desktop, stopped_folder, label, source)
        label, _ = start_hashing_a_big_file(first, desktop, hashing_folder, CUT_SHORT_SIZE)
        close_while_hashing(first, desktop)
        check_nothing_outlives(hashing_folder, label, "the application ended")
    finally:
        if label:  # what a failure left running
            left = docker_lines("ps", "--all", "--quiet", "--filter", f"label={label}")
            if left:
                docker_lines("rm", "--force", *left)
        for folder in (stopped_folder, hashing_folder):
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                os.remove(os.path.join(folder, name))
    check_preferences_after_login(preferences)

    log("second start with the same home: the login card again, the name, logout")
    second = App(desktop, [program], env, os.path.join(work_dir, "ruvanta-2.log")).start()
    apps.append(second)
    # Nothing stored skips the login: the card shows at every start.
    wait_for_login_card(second, desktop, account_host)
    log_in(second, desktop)
    check_preferences_after_login(preferences)
    check_single_store(config_home, preferences)

    video = convert_a_video(second, desktop, work_dir)
    auto_batch(second, desktop, work_dir, config_home)
    make_a_thumbnail_sheet(second, desktop, video)
    make_a_poster(second, desktop, video)
    make_an_upload_kit(second, desktop, video)

    second.select(DESTINATION_ROLE, DESTINATIONS[2])
    # The default that Auto Batch remembered fills the torrent creator's field.
    # It shows the passkey masked until the eye button reveals it.
    tracker = second.field("Announce URL (Tracker)")
    wait_until("the torrent creator to show the remembered announce URL, its passkey masked",
               lambda: tracker.queryText().getText(0, -1) == masked_url(ANNOUNCE_URL), 60, second.describe)
    if PASSKEY in tracker.queryText().getText(0, -1):
        raise UiFailure("the announce URL field shows the passkey before it is revealed")
    desktop.screenshot("announce-url-masked")
    second.press_button(REVEAL_BUTTON)
    wait_until("the revealed announce URL",
               lambda: tracker.queryText().getText(0, -1) == ANNOUNCE_URL, 30, second.describe)
    log(f"  the rail opens {DESTINATIONS[2]!r}, its announce URL the remembered one, masked until revealed")
    desktop.screenshot("another-page")
    hand_a_torrent_to_a_client(second, desktop, work_dir, config_home)

    second.press_button(LOGOUT_BUTTON)
    second.find("push button", LOGIN_BUTTON)
    second.field(EMAIL_FIELD)
    second.wait_gone("label", DEMO_NAME)
    log("  logout shows the login card")
    desktop.screenshot("after-logout")
    _, values = read_preferences(preferences)
    if "username" in values or "isLoggedIn" in values:
        raise UiFailure(f"the preferences still hold {sorted(values)} after logout")
    left = [key for key in ("token", "savedAnnounceUrl", CLIENT_PASSWORD_KEY) if secrets_named(key)]
    if left:
        raise UiFailure(f"the Secret Service still holds {left} after logout")
    log("  logout cleared the preferences and removed the token, the announce URL and the client's password")
    if second.close_window() != 0:
        raise UiFailure("the second start did not end cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--account-service", required=True)
    args = parser.parse_args()
    # A hang shows where it is before ctest's limit ends the test.
    faulthandler.dump_traceback_later(WATCHDOG, exit=True)

    if os.environ.get("RUVANTA_SECRET_SERVICE") != "running":
        print("FAILED: no Secret Service: needs dbus-run-session and gnome-keyring-daemon "
              "(scripts/test installs them; run through with_secret_service.sh)")
        return 1
    if not engine_answers():
        print("SKIPPED: no container engine answers `docker info` (scripts/engine starts one)")
        return SKIPPED

    home = os.environ["HOME"]
    config_home = os.environ.get("XDG_CONFIG_HOME", "")
    if not config_home.startswith(home + os.sep):
        print(f"FAILED: the configuration folder {config_home!r} is not a fresh one under {home}")
        return 1
    work_dir = tempfile.mkdtemp(prefix="ships-", dir=home)
    apps = []
    service = None
    with Desktop() as desktop:
        try:
            service, url = start_account_service(args.account_service, work_dir)
            walk_the_path(desktop, args.app, app_environment(url), work_dir, config_home, apps)
        except UiFailure as failure:
            desktop.screenshot("failure")
            fail_with_output(failure, apps)
        finally:
            for app in apps:
                app.stop()
            if service:
                service.terminate()
                service.wait()
    log("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
