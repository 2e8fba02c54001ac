#!/usr/bin/env python3
"""The Darv Pack viewer in Debian's Chromium, headless, opened from file:// with the network shut off.

Exports the sample exercise with corvane-cli, opens it through the DevTools protocol (over a pipe,
so no port is opened) and checks that the marks are drawn where the program's own camera and
projection put them (darv_pack_probe), that Next steps a phase, that the key lists every symbol,
that a pack of another version shows the refusal, and that nothing but the file itself was
requested. Prints the time to the first drawn frame.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

UNREADABLE = "This Darv Pack could not be read."
VIEW_W, VIEW_H = 1200, 800


class Browser:
    def __init__(self, profile):
        exe = shutil.which("chromium")
        if not exe:
            raise SystemExit("chromium is not installed: run tools/setup")
        args = [
            exe, "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--disable-default-apps", "--mute-audio",
            "--user-data-dir=" + profile, "--remote-debugging-pipe",
            # The network is shut: every name resolves to nothing and any proxy use goes nowhere.
            "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=http://127.0.0.1:9",
            "--window-size=%d,%d" % (VIEW_W, VIEW_H), "about:blank",
        ]
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to start as root (CI containers run as root); the page
            # is our own file and the network is shut, so running it unsandboxed here is safe.
            args.insert(1, "--no-sandbox")
        to_read, self._out = os.pipe()   # Chromium reads commands from fd 3
        self._in, to_write = os.pipe()   # and writes answers to fd 4

        def fds():
            os.dup2(to_read, 3)
            os.dup2(to_write, 4)
            # dup2 onto the same number keeps close-on-exec: clear it on both either way.
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        # close_fds=False: the descriptors set up in fds() must survive into the browser.
        self.proc = subprocess.Popen(args, close_fds=False, preexec_fn=fds,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_read)
        os.close(to_write)
        self._buffer = b""
        self._id = 0
        self.events = []
        self.session = None

    def _read(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._in, 1 << 16)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._out, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self._id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True}, session=False)["sessionId"]
        self.send("Network.enable")
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": VIEW_W, "height": VIEW_H, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page error in %s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            try:
                if self.evaluate(expression):
                    return True
            except RuntimeError:
                pass  # the page is still loading

            time.sleep(0.05)
        return False

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})

    def key(self, key, code):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code, "text": key if kind == "keyDown" else ""})

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--keep", help="keep the exported file at this path")
    args = parser.parse_args()
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAIL:", what)

    with tempfile.TemporaryDirectory() as tmp:
        board = os.path.join(tmp, "sample.darv")
        pack = os.path.join(tmp, "sample.html")
        subprocess.run([args.probe, "sample", board], check=True)
        env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_CACHE_HOME=tmp)
        subprocess.run([args.cli, "export", "darv-pack", board, pack], check=True, env=env, stdout=subprocess.DEVNULL)
        if args.keep:
            shutil.copy(pack, args.keep)
        size = os.path.getsize(pack)
        print("file size: %d bytes" % size)
        check(size < 3 * 1024 * 1024, "the sample's file is below 3 MB")

        text = open(pack, encoding="utf-8").read()
        other = os.path.join(tmp, "other.html")
        marker = '<script type="application/json" id="darv-pack">{"v":1,'
        check(marker in text, "the pack starts with its version")
        open(other, "w", encoding="utf-8").write(text.replace(marker, marker.replace('"v":1', '"v":2'), 1))

        browser = Browser(os.path.join(tmp, "profile"))
        try:
            browser.open_page()
            url = "file://" + pack + "#dv-test"
            browser.navigate(url)
            check(browser.wait_for("!!window.darvTest && darvTest.state().drawn"), "the viewer draws its first frame")
            first = browser.evaluate("darvTest.state().firstFrame")
            print("first frame: %.0f ms after navigation" % (first or -1))

            stage = browser.evaluate("(() => { const r = document.querySelector('.dv-stage').getBoundingClientRect();"
                                     " return [r.width, r.height]; })()")
            expected = json.loads(subprocess.run([args.probe, "expect", pack, str(stage[0]), str(stage[1])],
                                                 check=True, capture_output=True, text=True).stdout)
            check(len(expected["units"]) >= 4 and len(expected["graphics"]) >= 1, "the sample has units and graphics to look at")
            for u in expected["units"]:
                at = browser.evaluate("darvTest.project(%r, %r)" % (u["lon"], u["lat"]))
                check(abs(at[0] - u["x"]) < 0.5 and abs(at[1] - u["y"]) < 0.5,
                      "unit %s projects to %s in the viewer, %s in the program" % (u["id"], at, (u["x"], u["y"])))
            inside = lambda p: 4 <= p["x"] <= stage[0] - 4 and 4 <= p["y"] <= stage[1] - 4
            for mark in [u for u in expected["units"] if inside(u)] + [g for g in expected["graphics"] if inside(g)]:
                alpha = browser.evaluate("darvTest.marksAlpha(%r, %r, 2)" % (mark["x"], mark["y"]))
                check(alpha > 128, "a mark is drawn at %s (%.1f, %.1f): alpha %s" % (mark["id"], mark["x"], mark["y"], alpha))

            check(browser.evaluate("darvTest.state().phase") == 0, "the first phase shows first")
            browser.evaluate("document.querySelector('button[title=\"Next phase\"]').click()")
            check(browser.wait_for("darvTest.state().phase === 1"), "Next steps to the second phase")
            check(browser.evaluate("document.querySelector('.dv-phase.dv-current').textContent") ==
                  browser.evaluate("document.querySelectorAll('.dv-phase')[1].textContent"), "the phase bar shows the step")

            browser.key("k", "KeyK")
            check(browser.wait_for("!document.querySelector('.dv-key').hidden"), "K opens the key")
            listed = browser.evaluate("[...document.querySelectorAll('.dv-key-row[data-sidc]')].map(r => r.dataset.sidc)")
            check(sorted(listed) == sorted(expected["codes"]), "the key lists every symbol: %s" % listed)

            browser.key("b", "KeyB")
            check(browser.wait_for("darvTest.state().brief && darvTest.state().playing"), "B enters brief mode and plays")
            browser.evaluate("[...document.querySelectorAll('button')].find(b => b.textContent === 'Exit brief').click()")
            check(browser.wait_for("!darvTest.state().brief && !darvTest.state().playing"), "Exit brief leaves it")

            browser.navigate("file://" + other)
            check(browser.wait_for("document.documentElement.dataset.state === 'unreadable'"), "a version 2 pack is refused")
            check(browser.evaluate("document.body.innerText.trim()") == UNREADABLE, "and shows only the sentence")
        finally:
            browser.close()

        requested = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
        outside = [u for u in requested if not (u.startswith("file://") or u.startswith("data:"))]
        check(not outside, "nothing was requested from the network: %s" % outside[:5])
        check(("file://" + pack + "#dv-test") in requested or ("file://" + pack) in requested, "the file itself was read")

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
