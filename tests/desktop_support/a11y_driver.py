#!/usr/bin/python3
"""Drives GTK windows through the accessibility tree, for the tests that answer real dialogs,
prompts and menus. Every step waits for the state it needs (a window shown, the keyboard focus in
it, a text field present, a menu popped up) instead of sleeping, so a busy machine only makes the
steps slower, never lost. Keys are still pressed for real (with xdotool), but only once the window
that must receive them has the focus.

    a11y_driver.py STEP [STEP ...]

Steps (one argument each; words split as a shell would):
    window REGEX       wait for a shown top-level window whose whole title matches REGEX and
                       make it the current window
    focus              give the current window the keyboard focus; wait until it is active
    key KEY...         press the keys (xdotool names, e.g. ctrl+l Return); needs `focus` first,
                       or an `item` step that saw a popped-up menu (it holds the keyboard)
    type TEXT          type the text (xdotool) into the focused field; needs `focus` first
    location           wait for a focused text field in the current window (a file chooser's
                       location field: pressing ctrl+l first when it is not there yet)
    text VALUE         put VALUE into the focused text field and wait until it reads back
    length N           wait until the focused text field holds N characters (typed keys arrived)
    press NAME         click the shown button named NAME ("default": the window's default button)
    item NAME          wait until a menu item named NAME is shown (its menu popped up)
    closed             wait until the current window is gone

Environment: AT_SPI_BUS_ADDRESS (with-accessibility-bus.sh), LUMO_A11Y_TIMEOUT (seconds a step
may wait, default 30). Exits 0 when every step was done, else 1 with the step that failed.
"""

import os
import re
import shlex
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TIMEOUT = float(os.environ.get("LUMO_A11Y_TIMEOUT", "30"))


class StepFailed(Exception):
    pass


def states(node):
    try:
        return node.get_state_set()
    except Exception:  # the node went away meanwhile
        return None


def has(node, state):
    s = states(node)
    return s is not None and s.contains(state)


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            result.append(child)
    return result


def descendants(node, skip_hidden=True):
    """The node's descendants, depth first; subtrees that are not shown are left out."""
    for child in children(node):
        if skip_hidden and not has(child, Atspi.StateType.SHOWING):
            continue
        yield child
        yield from descendants(child, skip_hidden)


def name_of(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def role_of(node):
    try:
        return node.get_role()
    except Exception:
        return None


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise StepFailed("timed out after %g s waiting for %s" % (TIMEOUT, what))
        time.sleep(0.05)


def top_levels():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        for window in children(app):
            yield window


class Driver:
    def __init__(self):
        self.window = None
        self.title = ""
        self.menu_up = False

    def need_window(self):
        if self.window is None:
            raise StepFailed("no current window: a `window` step must come first")

    # ---- steps -------------------------------------------------------------------------------

    def step_window(self, pattern):
        wanted = re.compile(pattern)

        def find():
            for window in top_levels():
                if has(window, Atspi.StateType.SHOWING) and wanted.fullmatch(name_of(window)):
                    return window
            return None

        self.window = wait_for("a window titled /%s/" % pattern, find)
        self.title = name_of(self.window)

    def step_focus(self):
        self.need_window()
        if has(self.window, Atspi.StateType.ACTIVE):
            return
        # The window manager's way (xdotool sets the X input focus, as a click would), then the
        # toolkit's confirmation: the window reports itself active once it has the focus.
        window_id = self.x_window()
        subprocess.run(["xdotool", "windowactivate", window_id], stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], stderr=subprocess.DEVNULL)
        wait_for("window '%s' to become active" % self.title,
                 lambda: has(self.window, Atspi.StateType.ACTIVE))

    def x_window(self):
        # The X window of the current window: the shown one with its exact title. Two windows
        # with one title are told apart by the process that owns the accessible.
        # xdotool dies of the X error that a window closing during its search causes (another
        # program's, at any moment): such a search says nothing and is made again.
        def search():
            result = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(self.title)],
                capture_output=True, text=True)
            return None if "X Error" in result.stderr else (result.stdout.split(),)

        ids = wait_for("xdotool to search the windows without an X error", search)[0]
        if not ids:
            raise StepFailed("no X window titled '%s'" % self.title)
        if len(ids) > 1:
            pid = str(self.window.get_process_id())
            for window_id in ids:
                owner = subprocess.run(["xdotool", "getwindowpid", window_id],
                                       capture_output=True, text=True).stdout.strip()
                if owner == pid:
                    return window_id
        return ids[0]

    def require_active(self):
        self.need_window()
        if not has(self.window, Atspi.StateType.ACTIVE):
            raise StepFailed("window '%s' does not have the focus: a `focus` step must come "
                             "before keys" % self.title)

    def step_key(self, *keys):
        if not self.menu_up:
            self.require_active()
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)

    def step_type(self, text):
        self.require_active()
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)

    def focused_text(self):
        for node in descendants(self.window):
            if (role_of(node) in (Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY)
                    and has(node, Atspi.StateType.FOCUSED)):
                return node
        return None

    def step_location(self):
        self.need_window()
        if self.focused_text() is None:
            self.step_focus()
            self.step_key("ctrl+l")
        wait_for("a focused text field in '%s'" % self.title, self.focused_text)

    def step_text(self, value):
        self.need_window()
        field = wait_for("a focused text field in '%s'" % self.title, self.focused_text)
        Atspi.EditableText.set_text_contents(field, value)
        wait_for("the text field to read '%s'" % value,
                 lambda: Atspi.Text.get_text(field, 0, -1) == value)

    def step_length(self, count):
        self.need_window()
        field = wait_for("a focused text field in '%s'" % self.title, self.focused_text)
        wait_for("the text field to hold %s characters" % count,
                 lambda: Atspi.Text.get_character_count(field) == int(count))

    def step_press(self, name):
        self.need_window()

        def find():
            for node in descendants(self.window):
                if role_of(node) != Atspi.Role.PUSH_BUTTON:
                    continue
                if name == "default":
                    if has(node, Atspi.StateType.IS_DEFAULT):
                        return node
                elif name_of(node).replace("_", "") == name:
                    return node
            return None

        button = wait_for("a button '%s' in '%s'" % (name, self.title), find)
        wait_for("the button '%s' to be enabled" % name,
                 lambda: has(button, Atspi.StateType.SENSITIVE))
        Atspi.Action.do_action(button, 0)

    def step_item(self, name):
        # A menu's items are shown once it has popped up, under its menu bar or, for a menu
        # popped up on its own (a tray's), in a window of its own.
        def find():
            for window in top_levels():
                for node in descendants(window):
                    if (role_of(node) in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM,
                                          Atspi.Role.RADIO_MENU_ITEM, Atspi.Role.MENU)
                            and name_of(node) == name):
                        return node
            return None

        wait_for("the menu item '%s' to be shown" % name, find)
        self.menu_up = True

    def step_closed(self):
        self.need_window()
        wait_for("window '%s' to close" % self.title,
                 lambda: not has(self.window, Atspi.StateType.SHOWING))


def main(argv):
    driver = Driver()
    for step in argv[1:]:
        words = shlex.split(step)
        if not words:
            continue
        action = getattr(driver, "step_" + words[0], None)
        if action is None:
            print("a11y_driver: unknown step '%s'" % step, file=sys.stderr)
            return 2
        try:
            action(*words[1:])
        except StepFailed as failure:
            print("a11y_driver: step '%s' failed: %s" % (step, failure), file=sys.stderr)
            return 1
        except Exception as error:  # an accessible that vanished, a bad argument
            print("a11y_driver: step '%s' failed: %r" % (step, error), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
