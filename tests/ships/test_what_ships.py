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
import faulthandler
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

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
DESTINATIONS = ["YTD Proxy", "Thumbnails", "mktorrent", "Poster", "Auto Batch", "Converter"]
# Qt 6.4 exposes every button control as a push button, whatever its declared
# role; the rail marks the current destination as selected.
DESTINATION_ROLE = "push button"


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


def the_token():
    tokens = [text for attributes, text in stored_secrets() if attributes.get("user", "").endswith("/token")]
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


def check_single_store(config_home, expected):
    """The user's name is kept in the store named after the application and in
    no other file (a store without the application's identity has another name)."""
    holders = []
    for folder, _, names in os.walk(config_home):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if DEMO_NAME.encode("utf-8") in f.read():
                    holders.append(path)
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
    log(f"  the rail shows {DEMO_NAME!r}, the logout button and the six destinations, the first selected")
    desktop.screenshot("main-layout")


def make_video(folder, name):
    """A short H.264 video made with ffmpeg's test source in the ffmpeg image."""
    made = subprocess.run(
        ["docker", "run", "--rm", "-v", f"{folder}:/data", "zandrivo/my-ffmpeg", "ffmpeg", "-v", "error",
         "-f", "lavfi", "-i", "testsrc=size=320x180:rate=5:duration=10", "-c:v", "libx264",
         "-preset", "ultrafast", name], capture_output=True, text=True, timeout=300)
    path = os.path.join(folder, name)
    if made.returncode != 0 or not os.path.getsize(path):
        raise UiFailure(f"could not make the test video {name}: {made.stderr}")
    return path


def convert_a_video(app, desktop, work_dir):
    """The converter page: pick a video in the real file dialog, remux it to MKV."""
    log("the converter remuxes a real video picked in the file dialog")
    videos = os.path.join(work_dir, "videos")
    os.makedirs(videos)
    source = make_video(videos, "sample clip.mp4")
    app.select(DESTINATION_ROLE, DESTINATIONS[5])
    app.find("label", "ยังไม่ได้เลือกไฟล์")
    app.pick_in_file_dialog("เลือกไฟล์วิดีโอ", source)
    app.wait_text(source)
    app.press_button("เริ่มแปลงไฟล์ (Convert)")
    app.wait_text("🎉 แปลงไฟล์สำเร็จ!", timeout=300)
    desktop.screenshot("converted")
    output = os.path.join(videos, "sample clip_converted.mp4")
    if not os.path.isfile(output) or os.path.getsize(output) == 0:
        raise UiFailure(f"the converter reported success but {output} is missing or empty")
    log("  the converted file is next to its source")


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
    if first.close_window() != 0:
        raise UiFailure("the first start did not end cleanly")
    check_preferences_after_login(preferences)

    log("second start with the same home: the login card again, the name, logout")
    second = App(desktop, [program], env, os.path.join(work_dir, "ruvanta-2.log")).start()
    apps.append(second)
    # Nothing stored skips the login: the card shows at every start.
    wait_for_login_card(second, desktop, account_host)
    log_in(second, desktop)
    check_preferences_after_login(preferences)
    check_single_store(config_home, preferences)

    convert_a_video(second, desktop, work_dir)

    second.select(DESTINATION_ROLE, DESTINATIONS[2])
    log(f"  the rail opens {DESTINATIONS[2]!r}")
    desktop.screenshot("another-page")

    second.press_button(LOGOUT_BUTTON)
    second.find("push button", LOGIN_BUTTON)
    second.field(EMAIL_FIELD)
    second.wait_gone("label", DEMO_NAME)
    log("  logout shows the login card")
    desktop.screenshot("after-logout")
    _, values = read_preferences(preferences)
    if "username" in values or "isLoggedIn" in values:
        raise UiFailure(f"the preferences still hold {sorted(values)} after logout")
    if any(a.get("user", "").endswith("/token") for a, _ in stored_secrets()):
        raise UiFailure("the token is still stored after logout")
    log("  logout cleared the preferences and removed the token")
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
