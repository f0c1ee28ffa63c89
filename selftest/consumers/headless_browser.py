"""One headless Chromium for many pages, driven over its DevTools pipe.

A Chromium start costs several seconds of CPU; the checks open many pages,
so they share one browser, each page in a tab of its own. Messages are JSON,
each ended by a NUL byte: Chromium reads commands from its descriptor 3 and
writes replies and events to its descriptor 4. Every wait has a deadline.
"""

import base64
import fcntl
import json
import os
import select
import signal
import subprocess
import time

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync",
         "--enable-logging=stderr", "--v=0"]


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, profile_dir, log_path, timeout=120):
        self.timeout = timeout
        # Both ends the browser keeps are moved above the descriptors it is
        # given, so that putting one on 3 or 4 cannot overwrite the other.
        commands_read, self._commands = os.pipe()
        self._replies, replies_write = os.pipe()
        given = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (commands_read, replies_write)]
        os.close(commands_read)
        os.close(replies_write)
        self._log = open(log_path, "wb")

        def descriptors():
            os.dup2(given[0], 3)
            os.dup2(given[1], 4)

        # Everything else this process holds is close-on-exec. The browser
        # leads a process group of its own, so that a close that times out
        # can end its helpers too.
        try:
            self._process = subprocess.Popen(
                ["chromium"] + FLAGS + ["--remote-debugging-pipe", "--user-data-dir=" + profile_dir, "about:blank"],
                stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                preexec_fn=descriptors, close_fds=False, start_new_session=True)
        except OSError as error:
            for fd in given + [self._commands, self._replies]:
                os.close(fd)
            self._log.close()
            raise BrowserError(f"chromium did not start: {error}") from error
        for fd in given:
            os.close(fd)
        self._tabs = []
        self._buffer = b""
        self._next_id = 0
        self._events = []

    def close(self):
        for tab in list(self._tabs):
            try:
                tab.close()
            except (BrowserError, OSError):
                break  # the browser is gone; closing it below says no more
        try:
            self.command("Browser.close")
        except (BrowserError, OSError):
            pass  # gone already: a closed pipe, or no answer in time
        try:
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(self._process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._process.wait()
        for descriptor in (self._commands, self._replies):
            os.close(descriptor)
        self._log.close()

    def _message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("no answer from the browser in time")
            ready, _, _ = select.select([self._replies], [], [], left)
            if ready:
                chunk = os.read(self._replies, 1 << 16)
                if not chunk:
                    raise BrowserError("the browser closed its pipe")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def command(self, method, params=None, session=None):
        self._next_id += 1
        request = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        os.write(self._commands, json.dumps(request).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            message = self._message(deadline)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise BrowserError(f"{method}: {message['error']}")
                return message.get("result", {})
            self._events.append(message)

    def wait_for_event(self, method, session):
        deadline = time.monotonic() + self.timeout
        while True:
            for index, event in enumerate(self._events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self._events.pop(index)
            self._events.append(self._message(deadline))

    def events_of(self, session):
        """The events of one tab that no wait has taken, in order."""
        return [event for event in self._events if event.get("sessionId") == session]

    def open(self, url, width=1100, height=900):
        """A new tab showing the page, loaded."""
        target = self.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.command("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.command(domain + ".enable", session=session)
        self.command("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                     session=session)
        self.command("Page.navigate", {"url": url}, session=session)
        self.wait_for_event("Page.loadEventFired", session)
        tab = Tab(self, target, session)
        self._tabs.append(tab)
        return tab

    def tab_closed(self, tab):
        self._tabs.remove(tab)
        self._events = [event for event in self._events if event.get("sessionId") != tab.session]


class Tab:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def close(self):
        """Closes the tab; the events it did not read go with it."""
        self.browser.command("Target.closeTarget", {"targetId": self.target})
        self.browser.tab_closed(self)

    def evaluate(self, expression):
        """The value of a script expression, run by the browser on the page's
        document (the page's own policy may forbid scripts of its own)."""
        result = self.browser.command("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                                      session=self.session)
        if "exceptionDetails" in result:
            raise BrowserError(f"evaluating {expression!r}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def console(self):
        """What the page logged: console calls, uncaught errors, and the
        browser's own messages about it (a refused script, a blocked load)."""
        # A reply comes after every event sent before it.
        self.evaluate("0")
        lines = []
        for event in self.browser.events_of(self.session):
            params = event.get("params", {})
            if event.get("method") == "Runtime.consoleAPICalled":
                lines.append(params.get("type", "") + ": " + " ".join(
                    str(arg.get("value", arg.get("description", ""))) for arg in params.get("args", [])))
            elif event.get("method") == "Runtime.exceptionThrown":
                details = params.get("exceptionDetails", {})
                lines.append("exception: " + details.get("exception", {}).get("description", details.get("text", "")))
            elif event.get("method") == "Log.entryAdded":
                entry = params.get("entry", {})
                lines.append(entry.get("level", "") + ": " + entry.get("text", ""))
        return lines

    def screenshot(self):
        data = self.browser.command("Page.captureScreenshot", {"format": "png"}, session=self.session)["data"]
        return base64.b64decode(data)
