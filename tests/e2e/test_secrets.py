"""Secrets never reach the disk: contents marked concealed or transient, and contents copied in
an ignored application's window, leave no trace in any file the application writes (history,
write-ahead log, blobs, settings, caches, thumbnails, temporary files, log), also when their
owner exits after the application has offered an earlier copy again."""

import os
import signal
import struct
import subprocess
import sys
import unittest
import uuid
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import CLIP_OWNER, Session  # noqa: E402
from test_app import make_png  # noqa: E402
from test_capture import Lines  # noqa: E402


def png_with_text(text, seed):
    """A PNG that carries `text` in a tEXt chunk, as screenshots carry their comments."""
    png = make_png(40, 30, seed=seed)
    body = b"Comment\0" + text.encode()
    chunk = (struct.pack(">I", len(body)) + b"tEXt" + body +
             struct.pack(">I", zlib.crc32(b"tEXt" + body) & 0xFFFFFFFF))
    return png[:-12] + chunk + png[-12:]  # before IEND


def png_texts(data):
    """The text chunks of a PNG, compressed ones (zTXt, iTXt) inflated: a thumbnail keeps its
    file's address in one."""
    texts = []
    position = 8
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        try:
            if kind == b"tEXt":
                texts.append(body)
            elif kind == b"zTXt":
                texts.append(zlib.decompress(body[body.index(b"\0") + 2:]))
            elif kind == b"iTXt":
                keyword_end = body.index(b"\0")
                compressed = body[keyword_end + 1]
                rest = body[keyword_end + 3:]
                rest = rest[rest.index(b"\0") + 1:]  # language tag
                rest = rest[rest.index(b"\0") + 1:]  # translated keyword
                texts.append(zlib.decompress(rest) if compressed else rest)
        except (ValueError, IndexError, zlib.error):
            continue
    return texts


def encodings(marker):
    return {"UTF-8": marker.encode(), "UTF-16LE": marker.encode("utf-16-le"),
            "UTF-16BE": marker.encode("utf-16-be")}


class SecretsTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.inputs = os.path.join(self.session.root, "inputs")
        os.makedirs(self.inputs)
        self.tmp = os.path.join(self.session.root, "tmp")
        os.makedirs(self.tmp)

    def write(self, name, data):
        path = os.path.join(self.inputs, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def written_files(self):
        """Every file the application may have written: its data, settings, caches, runtime
        and temporary folders, home, and its log."""
        s = self.session
        folders = [s.dirs[name] for name in ("home", "config", "data", "cache", "runtime")]
        files = [s.app_log_path]
        for folder in folders + [self.tmp]:
            for base, _, names in os.walk(folder):
                files += [os.path.join(base, name) for name in names]
        return [path for path in files if os.path.isfile(path)]

    def traces(self, marker):
        """Where `marker` occurs in any encoding: (file, encoding) pairs."""
        found = []
        for path in self.written_files():
            with open(path, "rb") as f:
                data = f.read()
            views = [data]
            if data.startswith(b"\x89PNG\r\n\x1a\n"):
                views += png_texts(data)
            found += [(os.path.relpath(path, self.session.root), name)
                      for name, encoded in encodings(marker).items()
                      if any(encoded in view for view in views)]
        return found

    def owner(self, *args):
        """A clipboard owner that stays until the test ends, so that no window id is given out
        twice; answers it and its window once it owns the clipboard."""
        owner = Lines(self.session.spawn([CLIP_OWNER, "--stay", *args], stdout=subprocess.PIPE))
        return owner, owner.expect("ready").split()[1]

    def window_closes(self, owner):
        """The owner closes the window that holds the clipboard, as an application that quits."""
        owner.process.send_signal(signal.SIGUSR1)
        owner.expect("destroyed")

    def sync(self, text):
        """A copy recorded after everything before it was dealt with (changes are handled in
        order), made in an editor's window so that no ignored window is in front. Answers the
        owners the clipboard had since the last sync, up to this copy's window."""
        owner, window = self.owner("--wm-class", "Gedit", "-f", "UTF8_STRING", text)
        self.session.wait_entry(text)
        changes = [self.watcher.expect("owner ")]
        while changes[-1] != f"owner {window} 0":
            changes.append(self.watcher.expect("owner "))
        return [c.split()[1] for c in changes]

    def test_secrets_leave_no_trace_on_disk(self):
        s = self.session
        os.makedirs(s.dirs["data"] + "/applications")
        with open(os.path.join(s.dirs["data"], "applications", "com.example.Vault.desktop"),
                  "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Vault\nExec=vault\n")
        os.makedirs(os.path.dirname(s.config_file))
        with open(s.config_file, "w") as conf:
            conf.write("[General]\nblacklist=com.example.Vault\nkeepFileCopies=true\n")
        s.start_app({"TMPDIR": self.tmp})
        s.wait_recording()
        self.watcher = Lines(s.spawn([CLIP_OWNER, "--watch"], stdout=subprocess.PIPE))
        self.watcher.expect("watching")

        # Controls: what is recorded is found by the same search, text in the history and a
        # file's name in its thumbnail.
        control = "HMVISIBLE" + uuid.uuid4().hex
        picture = self.write(f"{control}.png", make_png(64, 48, seed=1))
        owner, _ = self.owner("-f", "UTF8_STRING", f"notes {control} notes")
        s.wait_entry(f"notes {control} notes")
        # Its owner goes: the application offers it again and owns the clipboard from now on.
        self.window_closes(owner)
        s.wait_until(lambda: s.clipboard_text() == f"notes {control} notes".encode(),
                     what="the copy offered again")
        self.owner("-f", "text/uri-list", f"file://{picture}\r\n")
        s.wait_until(lambda: any(e["kind"] == "file" for e in s.history()),
                     what="the file entry")

        marker = "HMSECRET" + uuid.uuid4().hex
        hint = ["-f", "x-kde-passwordManagerHint", "secret"]
        secret_file = self.write(f"{marker}.png", png_with_text(marker, seed=2))
        long_text = ("Lorem ipsum dolor sit amet. " * 400) + marker + (" and so on." * 400)
        cases = [
            ("concealed text with rich forms",
             ["-f", "UTF8_STRING", marker, "-f", "text/html", f"<b>{marker}</b>",
              "-f", "text/rtf", "{\\rtf1 " + marker + "}", *hint]),
            ("concealed, inside a larger text", ["-f", "UTF8_STRING", long_text, *hint]),
            ("concealed text in UTF-16",
             ["-f", "text/plain;charset=utf-16",
              "@" + self.write("utf16.txt", marker.encode("utf-16-le")), *hint]),
            ("concealed image", ["-f", "image/png", "@" + secret_file, *hint]),
            ("concealed file list", ["-f", "text/uri-list", f"file://{secret_file}\r\n", *hint]),
            ("concealed marker", ["-f", "UTF8_STRING", marker,
                                  "-f", "org.nspasteboard.ConcealedType", ""]),
            ("transient marker", ["-f", "UTF8_STRING", marker,
                                  "-f", "org.nspasteboard.TransientType", ""]),
            ("auto-generated marker", ["-f", "UTF8_STRING", marker,
                                       "-f", "org.nspasteboard.AutoGeneratedType", ""]),
            ("ignored application", ["--app-id", "com.example.Vault", "-f", "UTF8_STRING", marker]),
            ("ignored application's file list",
             ["--app-id", "com.example.Vault", "-f", "text/uri-list",
              f"file://{secret_file}\r\n"]),
        ]
        for n, (name, args) in enumerate(cases):
            with self.subTest(name):
                owner, _ = self.owner(*args)
                owner.expect("asked TARGETS")  # the application has seen it
                # Changes are dealt with in order: once the next copy is recorded, this one has
                # been dealt with to the end, whatever was read of it.
                self.sync(f"sync {n}")

        # A secret whose owner goes while it holds the clipboard is not offered again.
        owner, window = self.owner("-f", "UTF8_STRING", marker, *hint)
        owner.expect("asked TARGETS")
        self.window_closes(owner)
        owners = self.sync("sync after the window closed")
        self.assertEqual(owners, [window, "0x0", owners[-1]],
                         "nobody took the clipboard between the close and the next copy")

        previews = [e["preview"] for e in s.history()]
        self.assertFalse([p for p in previews if marker in p], previews)
        self.assertTrue(self.traces(control), "the search finds what was recorded")
        self.assertIn(("cache/thumbnails", "UTF-8"),
                      [(os.path.dirname(os.path.dirname(p)), e) for p, e in self.traces(control)],
                      "the search reaches the thumbnail cache")
        self.assertEqual(self.traces(marker), [], "while the application runs")
        s.app.terminate()
        s.app.wait()
        self.assertEqual(self.traces(marker), [], "after it quit")


if __name__ == "__main__":
    unittest.main()
