"""Drives a real desktop program as a person would: a display of its own
(Xvfb), the accessibility tree (AT-SPI) to see what the screen shows, and real
pointer and keyboard input (XTEST through xdotool).

Every wait is generous and polls: a loaded machine may be slow, and nothing
here measures time. A failure says what the screen showed (the visible nodes
of the tree) and, when RUVANTA_SCREENSHOT_DIR names a folder, leaves a
screenshot of it there beside one for every step.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

import gi

gi.require_version("Secret", "1")
from gi.repository import Gio, GLib, Secret  # noqa: E402

import pyatspi  # noqa: E402
from Xlib import X, Xatom  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

POLL = 0.2  # seconds between looks at the screen


class UiFailure(AssertionError):
    pass


_started = time.monotonic()


def log(message):
    print(f"[{time.monotonic() - _started:6.1f} s] {message}", flush=True)


def wait_until(what, probe, timeout, describe=None):
    """Polls `probe` until it returns something true and returns that; past
    `timeout` seconds fails with `what` and, if given, `describe()`."""
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            detail = describe() if describe else ""
            raise UiFailure(f"gave up after {timeout:.0f} s waiting for {what}\n{detail}".rstrip())
        time.sleep(POLL)


def require_program(name):
    path = shutil.which(name)
    if not path:
        raise UiFailure(f"{name} is missing: scripts/test installs what the tests need")
    return path


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = width * 3
    raw = b"".join(b"\x00" + rgb[row * stride:(row + 1) * stride] for row in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


class Desktop:
    """A throwaway display with the accessibility bus switched on, inside the
    D-Bus session this process runs in."""

    def __init__(self, size=(1280, 800)):
        self.size = size
        self.screenshot_dir = os.environ.get("RUVANTA_SCREENSHOT_DIR") or None
        self._shots = 0
        self._xvfb = None
        self._x = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise UiFailure("no D-Bus session: run the test through with_secret_service.sh")
        require_program("xdotool")
        xvfb = require_program("Xvfb")
        read_end, write_end = os.pipe()
        width, height = self.size
        self._xvfb = subprocess.Popen(
            [xvfb, "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise UiFailure("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number}"
        self._x = xdisplay.Display()
        self._enable_accessibility()
        if self.screenshot_dir:
            os.makedirs(self.screenshot_dir, exist_ok=True)

    def stop(self):
        if self._x:
            self._x.close()
            self._x = None
        if self._xvfb:
            self._xvfb.terminate()
            self._xvfb.wait()
            self._xvfb = None

    def _enable_accessibility(self):
        # What a desktop's accessibility switch does: start the accessibility
        # bus and tell toolkits to expose their widgets on it.
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 30000, None)
        pyatspi.Registry.getDesktop(0)  # connects this process to the bus now

    # Input, as the pointer and keyboard would give it.

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, timeout=120)

    def click_at(self, x, y):
        # No --sync: xdotool then waits for a motion that never comes when the
        # pointer is already there. The server handles the events in order.
        self._xdotool("mousemove", str(x), str(y), "click", "1")

    def type_text(self, text):
        self._xdotool("type", "--delay", "40", "--", text)

    def press(self, *keys):
        self._xdotool("key", "--delay", "60", *keys)

    # The window manager's part: there is none, so closing a window is the
    # request a window manager sends when its close button is pressed.

    def close_windows_of(self, pid):
        root = self._x.screen().root
        pid_atom = self._x.intern_atom("_NET_WM_PID")
        protocols = self._x.intern_atom("WM_PROTOCOLS")
        delete = self._x.intern_atom("WM_DELETE_WINDOW")
        closed = 0
        for window in root.query_tree().children:
            owner = window.get_full_property(pid_atom, Xatom.CARDINAL)
            if not owner or owner.value[0] != pid:
                continue
            if window.get_attributes().map_state != X.IsViewable:
                continue
            message = xevent.ClientMessage(window=window, client_type=protocols,
                                           data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message, event_mask=X.NoEventMask)
            closed += 1
        self._x.sync()
        return closed

    # The clipboard, read as a paste into another program reads it.

    def clipboard_text(self, timeout=30):
        """The text the clipboard's owner gives; None when it gives none."""
        clipboard = self._x.intern_atom("CLIPBOARD")
        utf8 = self._x.intern_atom("UTF8_STRING")
        into = self._x.intern_atom("RUVANTA_PASTED")
        window = self._x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        try:
            window.convert_selection(clipboard, utf8, into, X.CurrentTime)
            self._x.flush()
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                while self._x.pending_events():
                    event = self._x.next_event()
                    if event.type != X.SelectionNotify or event.requestor.id != window.id:
                        continue
                    if event.property == X.NONE:
                        return None
                    pasted = window.get_full_property(into, X.AnyPropertyType)
                    return pasted.value.decode("utf-8") if pasted else None
                time.sleep(POLL)
            raise UiFailure(f"the clipboard's owner did not answer within {timeout} s")
        finally:
            window.destroy()
            self._x.flush()

    # Screenshots.

    def _grab(self):
        root = self._x.screen().root
        geometry = root.get_geometry()
        image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
        rgb = bytearray(geometry.width * geometry.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return geometry.width, geometry.height, bytes(rgb)

    def screenshot(self, step):
        """Saves what the screen shows once it holds still (animations end;
        a spinning ring never does, so the wait is bounded)."""
        if not self.screenshot_dir:
            return None
        last = self._grab()
        for _ in range(10):
            time.sleep(0.3)
            current = self._grab()
            if current == last:
                break
            last = current
        self._shots += 1
        name = re.sub(r"[^A-Za-z0-9_.-]+", "-", step).strip("-")
        path = os.path.join(self.screenshot_dir, f"{self._shots:02d}-{name}.png")
        write_png(path, *last)
        log(f"  screenshot {path}")
        return path


def _showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except GLib.Error:
        return False


def _describe_node(node):
    try:
        role, name = node.getRoleName(), node.name
    except GLib.Error:
        return None  # gone meanwhile
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except (GLib.Error, NotImplementedError):
        return f"{role} {name!r}"
    return f"{role} {name!r} at {extents.x},{extents.y} {extents.width}x{extents.height}"


class App:
    """A program started as its own process on the desktop with exactly the
    environment `env`, seen through the accessibility tree."""

    def __init__(self, desktop, argv, env, log_path):
        self.desktop = desktop
        self.argv = argv
        self.env = env
        self.log_path = log_path
        self.process = None

    def start(self):
        self._log = open(self.log_path, "ab")
        # Started in the home folder, as a desktop's launcher does: a save
        # dialog with no folder of its own opens there.
        self.process = subprocess.Popen(self.argv, env=self.env, cwd=self.env.get("HOME"), stdout=self._log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        log(f"  started {os.path.basename(self.argv[0])} (pid {self.process.pid})")
        return self

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        """Ends the process if it still runs (after a failure)."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self._log.close()

    def close_window(self, timeout=60):
        """Closes the window as a person would and waits for the program to end;
        returns its exit code."""
        self.ask_to_close(timeout)
        return self.wait_ended(timeout)

    def ask_to_close(self, timeout=60):
        """Presses the window's close button; the program may still ask first."""
        wait_until("the window to close", lambda: self.desktop.close_windows_of(self.process.pid), timeout,
                   self.describe)

    def wait_ended(self, timeout=60):
        """Waits for the program to end after its window was closed; returns its exit code."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise UiFailure(f"the program still runs {timeout} s after its window was closed") from None
        self._log.close()
        log(f"  the program ended with exit code {code}")
        return code

    # The tree.

    def root(self):
        if self.process.poll() is not None:
            raise UiFailure(f"the program ended (exit code {self.process.returncode})\n"
                            f"its output:\n{self.output()}")
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    app.clear_cache()
                    return app
            except GLib.Error:
                continue
        return None

    def visible_nodes(self, within=None):
        """Every node that is on screen, depth first; only those inside
        `within` if given."""
        found = []

        def walk(node):
            for index in range(node.childCount):
                try:
                    child = node.getChildAtIndex(index)
                except GLib.Error:
                    continue
                if child is None or not _showing(child):
                    continue
                found.append(child)
                walk(child)

        root = within if within is not None else self.root()
        if root is not None:
            walk(root)
        return found

    def describe(self):
        try:
            lines = [d for d in (_describe_node(n) for n in self.visible_nodes()) if d]
        except UiFailure as failure:
            return str(failure)
        if not lines:
            return "The screen showed no node of the program's window."
        return "The screen showed:\n" + "\n".join("  " + line for line in lines)

    def query(self, role=None, name=None, contains=None, within=None):
        """The visible nodes with this role (as AT-SPI names it, e.g. "push button")
        and this exact name, or a name that contains `contains`; inside the node
        `within` if given (a card among cards with the same buttons)."""
        matches = []
        for node in self.visible_nodes(within):
            try:
                if role and node.getRoleName() != role:
                    continue
                node_name = node.name or ""
            except GLib.Error:
                continue
            if name is not None and node_name != name:
                continue
            if contains is not None and contains not in node_name:
                continue
            matches.append(node)
        return matches

    def find(self, role, name, timeout=60, within=None):
        what = f"{role} {name!r}" + (f" in {_describe_node(within)}" if within is not None else "")
        return wait_until(what, lambda: next(iter(self.query(role, name, within=within)), None), timeout,
                          self.describe)

    def enclosing(self, node, role):
        """The nearest node around `node` with this role (the dialog a control is in)."""
        around = node.parent
        while around is not None and around.getRoleName() != role:
            around = around.parent
        if around is None:
            raise UiFailure(f"{_describe_node(node)} is in no {role}\n{self.describe()}")
        return around

    def field(self, label, timeout=60):
        """A text field by its label, password fields included."""
        def probe():
            return next(iter(self.query("text", label) + self.query("password text", label)), None)
        return wait_until(f"the field {label!r}", probe, timeout, self.describe)

    def text_shown(self, text):
        """A visible node whose name or text holds `text`, or None."""
        for node in self.visible_nodes():
            try:
                if text in (node.name or "") or text in (node.description or ""):
                    return node
                if node.getRoleName() == "text" and text in node.queryText().getText(0, -1):
                    return node
            except (GLib.Error, NotImplementedError):
                continue
        return None

    def wait_text(self, text, timeout=60):
        """Waits until some visible node's name or text holds `text`."""
        return wait_until(f"the text {text!r}", lambda: self.text_shown(text), timeout, self.describe)

    def wait_outcome(self, success, failure, timeout):
        """Waits for the text `success` or a text holding `failure`; a failure ends the test at once."""
        seen, node = self.first_of([("the text " + repr(success), lambda: self.text_shown(success)),
                                    ("a failure", lambda: self.text_shown(failure))], timeout)
        if seen == "a failure":
            raise UiFailure(f"the program reported {node.name!r}\n{self.describe()}")
        return node

    def wait_gone(self, role, name, timeout=60, within=None):
        wait_until(f"{role} {name!r} to go", lambda: not self.query(role, name, within=within), timeout,
                   self.describe)

    def first_of(self, choices, timeout=60):
        """Waits until one of several (key, probe) shows; returns (key, result)."""
        def probe():
            for key, check in choices:
                result = check()
                if result:
                    return key, result
            return None
        return wait_until(" or ".join(key for key, _ in choices), probe, timeout, self.describe)

    # Input.

    def click(self, node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise UiFailure(f"{_describe_node(node)} has no area to click\n{self.describe()}")
        self.desktop.click_at(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def fill(self, label, text, secret=False):
        """Clicks the field with this label, empties it and types `text`."""
        node = self.field(label)
        self.click(node)
        wait_until(f"the field {label!r} to take the keyboard",
                   lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 30, self.describe)
        self.desktop.press("ctrl+a", "BackSpace")
        self.desktop.type_text(text)
        if secret:  # its text is never read back, only counted
            wait_until(f"the field {label!r} to hold {len(text)} characters",
                       lambda: node.queryText().characterCount == len(text), 30, self.describe)
        else:
            wait_until(f"the field {label!r} to hold {text!r}",
                       lambda: node.queryText().getText(0, -1) == text, 30, self.describe)
        return node

    def select(self, role, name, timeout=60, state=pyatspi.STATE_SELECTED):
        """Clicks the node with this role and name (a rail destination, a tab,
        a checkable item) and waits until it is marked with `state`."""
        node = self.find(role, name, timeout)
        self.click(node)
        wait_until(f"{role} {name!r} to be {pyatspi.stateToString(state)}",
                   lambda: node.getState().contains(state), timeout, self.describe)
        return node

    def check(self, name, timeout=60):
        """Ticks the check box with this name unless it is ticked already."""
        node = self.find("check box", name, timeout)
        if not node.getState().contains(pyatspi.STATE_CHECKED):
            self.select("check box", name, timeout, state=pyatspi.STATE_CHECKED)
        return node

    def step_spin_box(self, label, value, timeout=60):
        """Clicks the spin box with this label and steps it to `value` with the
        arrow keys, as a person does with a box that takes no typing."""
        node = self.find("spin button", label, timeout)
        self.click(node)
        wait_until(f"the spin box {label!r} to take the keyboard",
                   lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 30, self.describe)
        shown = round(node.queryValue().currentValue)
        if shown != value:
            self.desktop.press(*["Up" if shown < value else "Down"] * abs(value - shown))
        wait_until(f"the spin box {label!r} to show {value}",
                   lambda: round(node.queryValue().currentValue) == value, 30, self.describe)
        return node

    def choose(self, label, item, timeout=60):
        """Opens the drop-down with this label and clicks one of its items; the
        drop-down's name then says both, "label: item", as a screen reader hears it."""
        def drop_down():
            return next((n for n in self.query("combo box") if (n.name or "").startswith(label + ": ")), None)
        self.click(wait_until(f"the drop-down {label!r}", drop_down, timeout, self.describe))
        self.click(self.find("menu item", item, timeout))
        self.wait_gone("menu item", item, timeout)
        self.find("combo box", f"{label}: {item}", timeout)

    def _open_file_dialog(self, button, timeout):
        self.press_button(button, timeout)
        return wait_until("a file dialog", lambda: next(
            iter(self.query("file chooser") + self.query("dialog")), None), timeout, self.describe)

    def _accept_file_dialog(self, dialog, timeout):
        self.desktop.press("Return")
        wait_until("the file dialog to close", lambda: not _showing(dialog) or not (
            self.query("file chooser") + self.query("dialog")), timeout, self.describe)

    def pick_in_file_dialog(self, button, path, timeout=60):
        """Presses the button that opens a file or folder dialog, types the
        path into the dialog as a person would, and accepts it."""
        dialog = self._open_file_dialog(button, timeout)
        # The dialog opens with its file-name field holding the keyboard.
        self.desktop.press("ctrl+a", "BackSpace")
        self.desktop.type_text(path)
        self._accept_file_dialog(dialog, timeout)

    def save_in_file_dialog(self, button, timeout=60):
        """Presses the button that opens a save dialog and accepts the name it
        suggests in the folder it shows; returns that path."""
        dialog = self._open_file_dialog(button, timeout)

        def suggestion():
            field = next((n for n in self.query("text") if n.getState().contains(pyatspi.STATE_FOCUSED)), None)
            # The folder the dialog shows names its "Look in" drop-down.
            folder = next((n.name for n in self.query("combo box") if os.path.isabs(n.name or "")), None)
            name = field.queryText().getText(0, -1) if field else ""
            return (folder, name) if folder and name else None

        folder, name = wait_until("the save dialog's folder and suggested name", suggestion, timeout,
                                  self.describe)
        self._accept_file_dialog(dialog, timeout)
        return os.path.join(folder, name)

    def press_button(self, name, timeout=60, within=None):
        node = self.find("push button", name, timeout, within)
        wait_until(f"the button {name!r} to be enabled",
                   lambda: node.getState().contains(pyatspi.STATE_ENABLED), timeout, self.describe)
        self.click(node)
        return node


def stored_secrets():
    """Every secret in the session's Secret Service: (attributes, text) pairs."""
    Secret.Service.disconnect()  # the shared proxy would list items already removed
    service = Secret.Service.get_sync(Secret.ServiceFlags.OPEN_SESSION | Secret.ServiceFlags.LOAD_COLLECTIONS,
                                      None)
    found = []
    for collection in service.get_collections() or []:
        collection.load_items_sync(None)
        for item in collection.get_items() or []:
            item.load_secret_sync(None)
            value = item.get_secret()
            found.append((dict(item.get_attributes()), value.get_text() if value else None))
    return found


def fail_with_output(failure, apps):
    log(f"FAILED: {failure}")
    for app in apps:
        if app is not None and app.process is not None:
            log(f"--- output of {os.path.basename(app.argv[0])} (pid {app.process.pid}) ---")
            log(app.output().rstrip() or "(none)")
    sys.exit(1)
