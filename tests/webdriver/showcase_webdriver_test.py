#!/usr/bin/python3
"""The packaged showcase driven through WebKitWebDriver by a W3C WebDriver client (Selenium).

Run by CTest inside Xvfb with LUMO_PACK, LUMO_RUNTIME and SOURCE_DIR in the environment. It
packages the showcase, starts WebKitWebDriver and drives the app as an app's authors would: title,
elements, clicks, typing, synchronous and asynchronous scripts (lumo.* calls among them),
screenshots, the window rectangle, and the session's end, which ends the app. Without
LUMO_AUTOMATION the runtime ends at once, so the session fails, and opens nothing to an inspector.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options

DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out after {seconds} s waiting for {what}")


def processes_running(path):
    """The pids of processes whose executable is `path`."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


class ShowcaseThroughWebDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lumo-webdriver-")
        cls.app = os.path.join(cls.work, "showcase")
        source = os.path.join(os.environ["SOURCE_DIR"], "examples", "showcase")
        subprocess.run([os.environ["LUMO_PACK"], "build", "--runtime", os.environ["LUMO_RUNTIME"],
                        "--ini", os.path.join(source, "lumo.ini"),
                        "--app", os.path.join(source, "www"), "-o", cls.app],
                       check=True, stdout=subprocess.DEVNULL)
        # The app's data and settings in a home of the test's own.
        cls.env = dict(os.environ, HOME=os.path.join(cls.work, "home"), NO_AT_BRIDGE="1")
        for folder in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            cls.env.pop(folder, None)
        os.makedirs(cls.env["HOME"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def start_driver(self, automation):
        env = dict(self.env)
        if automation:
            env["LUMO_AUTOMATION"] = "1"
        else:
            env.pop("LUMO_AUTOMATION", None)
        port = free_port()
        driver = subprocess.Popen([DRIVER, f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (driver.terminate(), driver.wait()))
        wait_for(lambda: listening(port), 10, "WebKitWebDriver to listen")
        return f"http://127.0.0.1:{port}"

    def options(self):
        options = Options()
        options.binary_location = self.app
        # The runtime tells the session its name; the driver checks it against this.
        options.set_capability("browserName", "lumo")
        return options

    def end_leftover_apps(self):
        for pid in processes_running(self.app):
            os.kill(pid, 9)

    def test_a_session_drives_the_packaged_app_and_its_end_ends_the_app(self):
        self.addCleanup(self.end_leftover_apps)
        session = webdriver.Remote(command_executor=self.start_driver(automation=True),
                                   options=self.options())
        try:
            self.assertEqual(session.capabilities.get("browserName"), "lumo")
            WebDriverWait(session, 10).until(lambda s: s.title == "Lumo Showcase")

            # The page's own scripts have called the bridge once it is up.
            hello = session.find_element(By.ID, "hello")
            WebDriverWait(session, 10).until(lambda _: hello.text not in ("", "\u2026"))

            # Synchronous and asynchronous scripts; the bridge answers as usual.
            self.assertEqual(session.execute_script("return typeof window.lumo.files"), "object")
            answer = session.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "lumo.files.getInfo({path: '/'}).then(done, (e) => done('failed: ' + e));")
            self.assertEqual(answer.get("isDir"), True, answer)

            # Typing and clicking: a note written and found through the page's own buttons.
            command = session.find_element(By.ID, "command")
            command.clear()
            command.send_keys("echo typed")
            self.assertEqual(command.get_property("value"), "echo typed")
            output = session.find_element(By.ID, "output")
            before = output.text
            session.find_element(By.CSS_SELECTOR, "button[data-call=writeNote]").click()
            WebDriverWait(session, 10).until(lambda _: output.text not in (before, "\u2026"))
            session.find_element(By.CSS_SELECTOR, "button[data-call=noteExists]").click()
            WebDriverWait(session, 10).until(lambda _: output.text == "true")

            # A screenshot of the page as shown.
            png = session.get_screenshot_as_png()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            width = int.from_bytes(png[16:20], "big")
            self.assertEqual(width, session.execute_script("return window.innerWidth"))

            # The window's rectangle, read and set.
            rect = session.get_window_rect()
            self.assertGreater(rect["width"], 0)
            session.set_window_rect(width=900, height=640)
            WebDriverWait(session, 10).until(
                lambda s: (s.get_window_rect()["width"], s.get_window_rect()["height"])
                == (900, 640))

            apps = processes_running(self.app)
            self.assertEqual(len(apps), 1, apps)
        finally:
            session.quit()
        wait_for(lambda: not processes_running(self.app), 10, "the app to end with its session")

    def test_without_the_variable_no_session_starts_and_no_inspector_opens(self):
        self.addCleanup(self.end_leftover_apps)
        # The runtime ends at once; WebKitWebDriver then waits for a browser that never answers,
        # so the request is given a limit here. No session may come of it, and no app stays.
        driver = self.start_driver(automation=False)
        request = urllib.request.Request(
            driver + "/session", method="POST", headers={"Content-Type": "application/json"},
            data=json.dumps({"capabilities": {"alwaysMatch": {
                "browserName": "lumo", "webkitgtk:browserOptions": {"binary": self.app}}}})
            .encode())
        try:
            with urllib.request.urlopen(request, timeout=15) as answer:
                self.fail(f"a session started: {answer.read()!r}")
        except urllib.error.HTTPError as refused:
            self.assertIn(b"session not created", refused.read())
        except (socket.timeout, urllib.error.URLError):
            pass
        self.assertEqual(processes_running(self.app), [])

        # Started as the driver starts it, the app says why and ends before opening anything.
        port = free_port()
        env = dict(self.env, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}")
        env.pop("LUMO_AUTOMATION", None)
        app = subprocess.run([self.app], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(app.returncode, 1)
        self.assertIn("LUMO_AUTOMATION=1 is not set", app.stderr)
        self.assertFalse(listening(port), "the runtime opened the inspector's port")

if __name__ == "__main__":
    unittest.main(verbosity=2, argv=sys.argv[:1])
