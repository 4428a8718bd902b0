#!/usr/bin/python3
# The desktop hub as a screen reader meets it over AT-SPI: the level buttons by name and role, a press
# through a button's action, the sound setting's state after a change, and a level opened so. Run under a
# display and a session bus of its own (dbus-run-session), on which the bus launcher and the registry of
# at-spi2-core start on demand. Every wait is for a state of the tree, bounded only so that a broken hub
# fails instead of hanging.
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

HUB = sys.argv.pop(1) if len(sys.argv) > 1 else ""
GIVE_UP_SECONDS = 120


def walk(node, out):
    try:
        out.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out)
    except Exception:
        pass  # a node went while it was read: the next look sees the tree as it is now
    return out


def describe(node):
    try:
        return (node.getRole(), node.name or "", node.description or "")
    except Exception:
        return (None, "", "")


class DesktopAccessibility(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = tempfile.mkdtemp(prefix="qm-a11y-")
        cls.hub = subprocess.Popen([HUB, "--data", cls.data, "--offline"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.hub.terminate()
        cls.hub.wait()
        shutil.rmtree(cls.data, ignore_errors=True)

    def nodes(self):
        desktop = pyatspi.Registry.getDesktop(0)
        out = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and describe(app)[1] == "quillmoor":
                walk(app, out)
        return out

    def wait_for(self, what, found):
        """Looks at the tree again until `found(nodes)` gives something."""
        deadline = time.monotonic() + GIVE_UP_SECONDS
        while time.monotonic() < deadline:
            self.assertIsNone(self.hub.poll(), "the hub ended")
            result = found(self.nodes())
            if result:
                return result
            time.sleep(0.1)
        self.fail("never seen: " + what)

    def button(self, name):
        return self.wait_for("a button named " + name, lambda nodes: next(
            (n for n in nodes if describe(n)[:2] == (pyatspi.ROLE_PUSH_BUTTON, name)), None))

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("click", names)
        action.doAction(names.index("click"))

    def test_a_screen_reader_plays_from_the_level_screen(self):
        levels = self.wait_for("the 25 level buttons", lambda nodes: (lambda found: found if len(found) == 25 else None)(
            [n for n in nodes if describe(n)[1].startswith("Level ")]))
        self.assertEqual(sorted(describe(n)[1] for n in levels), sorted("Level %d" % i for i in range(1, 26)))
        for n in levels:
            self.assertEqual(describe(n)[0], pyatspi.ROLE_PUSH_BUTTON, describe(n)[1])

        sound = self.button("Sound")
        self.assertEqual(describe(sound)[2], "Music and sounds")
        self.press(sound)
        self.wait_for("the sound setting changed", lambda nodes: any(
            describe(n) == (pyatspi.ROLE_PUSH_BUTTON, "Sound", "Sounds only") for n in nodes))

        # A level pressed through its action opens as a click on its tile does: offline, its card says the
        # game did not load, and its own buttons are exposed in place of the level screen's.
        self.press(self.button("Level 1"))
        self.button("Back to levels")
        self.wait_for("the card's title", lambda nodes: any(
            describe(n)[:2] == (pyatspi.ROLE_HEADING, "This game did not load") for n in nodes))
        self.assertFalse(any(describe(n)[1] == "Level 2" for n in self.nodes()))


if __name__ == "__main__":
    if not HUB or not os.environ.get("DISPLAY"):
        print("needs the desktop hub and a display")
        sys.exit(77)
    unittest.main()
