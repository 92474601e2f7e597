"""The sheet maker's own rules, run inside zandrivo/my-vcsi (its Python, Pillow and fonts):
Thai shaped and drawn with real glyphs, the exact sheet width, names cut without parting a
mark from its letter, and the stretches the tiles come from."""

import contextlib
import importlib.machinery
import importlib.util
import io
import os
import shutil
import subprocess
import tempfile
import time
import unicodedata
import unittest
from fractions import Fraction
from unittest import mock

from PIL import ImageFont, features

loader = importlib.machinery.SourceFileLoader("vcsi", "/usr/local/bin/vcsi")
spec = importlib.util.spec_from_loader("vcsi", loader)
vcsi = importlib.util.module_from_spec(spec)
loader.exec_module(vcsi)

THAI_NAME = "วิดีโอ ทดสอบ ภาษาไทย ที่นี่ ผู้ใหญ่ น้ำ กี่ปี.mp4"


class ThaiText(unittest.TestCase):
    def test_the_image_shapes_text_with_raqm(self):
        self.assertTrue(features.check("raqm"))
        face = vcsi.font("thai", False, 40)
        self.assertEqual(face.layout_engine, ImageFont.Layout.RAQM)

    def test_every_letter_of_a_name_has_a_glyph(self):
        for bold in (False, True):
            # A code point the Thai block leaves unassigned: the font's empty-box glyph.
            missing = bytes(vcsi.font("thai", bold, 40).getmask("\u0e5f"))
            latin_missing = bytes(vcsi.font("latin", bold, 40).getmask("\u0e01"))
            for script, part in vcsi.runs(THAI_NAME + " Size: 12.5 MiB"):
                face = vcsi.font(script, bold, 40)
                for char in set(part) - {" "}:
                    if unicodedata.category(char)[0] == "M":
                        continue  # a mark alone is drawn on a dotted circle
                    with self.subTest(char=char, bold=bold):
                        self.assertNotEqual(bytes(face.getmask(char)), missing if script == "thai" else latin_missing)

    def test_a_tone_mark_sits_above_an_upper_vowel(self):
        # Shaped, mai ek over sara ii is lifted clear of the vowel (15 px at this size);
        # unshaped, it sits in its default place, overlapping the vowel (4 px higher).
        face = vcsi.font("thai", False, 64)
        _, top_with_mark, _, _ = face.getbbox("กี่")
        _, top_vowel_only, _, _ = face.getbbox("กี")
        self.assertLess(top_with_mark, top_vowel_only - 10)

    def test_thai_phrases_stay_one_run(self):
        self.assertEqual(
            vcsi.runs("วิดีโอ ทดสอบ.mp4 part 2"),
            [("thai", "วิดีโอ ทดสอบ"), ("latin", ".mp4 part 2")],
        )


class NameFitting(unittest.TestCase):
    def test_a_long_name_is_cut_between_letters_and_keeps_its_end(self):
        name = THAI_NAME * 4
        for room in (120, 300, 700):
            with self.subTest(room=room):
                text = vcsi.fit(name, True, 20, room)
                self.assertLessEqual(vcsi.text_width(text, True, 20), room)
                self.assertIn(vcsi.ELLIPSIS, text)
                after = text.split(vcsi.ELLIPSIS)[1]
                self.assertTrue(name.endswith(after))
                self.assertTrue(after, "the end of the name is kept")
                self.assertNotEqual(unicodedata.category(after[0])[0], "M", "a mark parted from its letter")

    def test_a_name_that_fits_is_kept_whole(self):
        self.assertEqual(vcsi.fit("คลิป สั้น.mp4", True, 20, 1000), "คลิป สั้น.mp4")


def video(width=1920, height=1080, aspect=Fraction(16, 9), duration=300.0):
    return vcsi.Video("/data/v.mp4", 123456789, 0, duration, 0.0, 0.0, width, height, aspect, "h264", "aac")


class Layout(unittest.TestCase):
    def test_the_sheet_is_exactly_as_wide_as_asked_with_gaps_between_tiles(self):
        for width in (400, 641, 1001, 1024, 1500, 1920, 3841):
            for cols in (1, 2, 3, 4, 7):
                with self.subTest(width=width, cols=cols):
                    plan = vcsi.layout(video(), width, cols, 3)
                    right = width - plan.left - cols * plan.tile_width - (cols - 1) * plan.gap
                    self.assertGreaterEqual(plan.gap, 3)
                    self.assertGreaterEqual(plan.left, plan.gap)
                    self.assertIn(right - plan.left, (0, 1))
                    self.assertEqual(plan.tile_height, round(plan.tile_width * 9 / 16))
                    self.assertGreater(plan.header_height, 2 * plan.info_size)

    def test_a_width_without_room_for_the_gaps_is_refused(self):
        with self.assertRaisesRegex(vcsi.SheetError, "too small"):
            vcsi.layout(video(), 10, 4, 4)

    def test_the_header_names_the_file_and_its_facts(self):
        plan = vcsi.layout(video(), 1500, 4, 4)
        self.assertEqual(plan.title, "v.mp4")
        text = "   ".join(plan.info_lines)
        for fact in ("117.7 MiB", "05:00", "1920x1080", "h264", "aac"):
            self.assertIn(fact, text)


class Moments(unittest.TestCase):
    def test_stretches_cover_the_picture_without_its_ends(self):
        parts = vcsi.stretches(200.0, 16)
        self.assertEqual(len(parts), 16)
        self.assertAlmostEqual(parts[0][0], 10.0)
        self.assertAlmostEqual(parts[-1][2], 190.0)
        for (start, moment, end), following in zip(parts, parts[1:] + [None]):
            self.assertAlmostEqual(moment, (start + end) / 2)
            if following:
                self.assertAlmostEqual(end, following[0])

    def test_clock(self):
        cases = [(0, False, "00:00"), (59.99, False, "00:59"), (61.5, True, "01:01.5"),
                 (3600, False, "1:00:00"), (7325.9, False, "2:02:05"), (7.25, True, "00:07.2")]
        for seconds, tenths, text in cases:
            with self.subTest(seconds=seconds):
                self.assertEqual(vcsi.clock(seconds, tenths), text)

    def test_names_always_reach_ffmpeg_as_files(self):
        for name, url in [("part1:intro.mp4", "file:/data/part1:intro.mp4"), ("-x.mp4", "file:/data/-x.mp4"),
                          ("/media/a b.mkv", "file:/media/a b.mkv")]:
            with self.subTest(name=name):
                self.assertEqual(vcsi.media_url(name), url)


def run_sheet_maker(folder, *args):
    """The program as the image runs it, in `folder`."""
    return subprocess.run(["/usr/bin/python3", "/usr/local/bin/vcsi", *args], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)


def sheet_maker(folder, *args):
    """(exit code, error output) of the program run in `folder`."""
    done = run_sheet_maker(folder, *args)
    return done.returncode, done.stderr


def make_clip(folder, name="clip.mp4", duration=2):
    made = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           f"testsrc=size=160x90:rate=5:duration={duration}",
                           "-c:v", "libx264", "-preset", "ultrafast", "file:" + name], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if made.returncode != 0:
        raise AssertionError(made.stderr)


class Limits(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_a_sheet_wider_than_16384_pixels_is_refused_before_any_work(self):
        # The video does not exist: the width is refused before anything is read.
        for width in ("16385", "30000", "99999999999999999999"):
            with self.subTest(width=width):
                code, errors = sheet_maker(self.folder, "missing.mp4", "-g", "4x4", "-w", width, "-o", "s.jpg")
                self.assertNotEqual(code, 0)
                self.assertIn("too wide: at most 16384", errors)
                self.assertNotIn("missing.mp4", errors)
                self.assertEqual(os.listdir(self.folder), [])

    def test_16384_pixels_are_allowed(self):
        self.assertEqual(vcsi.parse_arguments(["v.mp4", "-w", "16384"]).width, 16384)
        code, errors = sheet_maker(self.folder, "missing.mp4", "-w", "16384", "-o", "s.jpg")
        self.assertEqual(code, 1)
        self.assertIn("cannot read the video 'missing.mp4'", errors)

    def test_a_sheet_taller_than_a_jpeg_is_refused_before_grabbing(self):
        make_clip(self.folder)
        # 40 rows of tiles about 2250 pixels tall.
        code, errors = sheet_maker(self.folder, "clip.mp4", "-g", "1x40", "-w", "4000", "-o", "s.jpg")
        self.assertEqual(code, 1)
        self.assertIn("too tall for a JPEG", errors)
        self.assertEqual(sorted(os.listdir(self.folder)), ["clip.mp4"])


class Progress(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def test_each_grabbed_tile_is_counted_on_standard_output(self):
        make_clip(self.folder, "clip: one, 'ไทย'.mp4", duration=6)
        done = run_sheet_maker(self.folder, "clip: one, 'ไทย'.mp4", "-g", "3x2", "-w", "600", "-o", "s.jpg")
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = [f"frame {n} of 6" for n in range(7)] + ["vcsi: wrote s.jpg"]
        self.assertEqual(done.stdout.splitlines(), expected)
        self.assertNotIn("frame", done.stderr)

    def test_a_video_that_cannot_be_read_reports_no_frames(self):
        done = run_sheet_maker(self.folder, "missing.mp4", "-o", "s.jpg")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("cannot read the video", done.stderr)

    def test_failed_tiles_are_not_counted_and_the_first_in_order_gives_the_error(self):
        failing = {1: 0.3, 4: 0.0}  # tile index: delay, so the later tile fails first

        moments = [moment for _, moment, _ in vcsi.stretches(200.0, 6)]

        def fake_grab(_video, stretch, _size):
            index = moments.index(stretch[1])
            if index in failing:
                time.sleep(failing[index])
                raise vcsi.SheetError(f"tile {index}")
            return stretch[1], b""

        out = io.StringIO()
        with mock.patch.object(vcsi, "grab", fake_grab), contextlib.redirect_stdout(out):
            with self.assertRaisesRegex(vcsi.SheetError, "^tile 1$"):
                vcsi.grab_all(video(duration=200.0), 6, (16, 9))
        lines = out.getvalue().splitlines()
        self.assertEqual(lines, [f"frame {n} of 6" for n in range(5)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
