#!/usr/bin/env python3
"""Runs the firmware images in U-Boot under QEMU and drives the setup pages
over the serial console.

Boots Debian's u-boot-qemu (x86-64 u-boot.rom) in qemu-system-x86_64 without
a display, with a FAT disk holding build/efi/*.efi. The first session starts
CorvaneSetup.efi twice (it starts the drivers from the disk and unloads them
again); the second starts the drivers by hand first, which setup then uses.
Every step waits for exact screen text with a deadline; nothing sleeps for a
fixed time. Prints "N passed, M failed" and exits non-zero on any failure.

Usage: run_qemu.py <image dir> [<work dir>]
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

ROM = "/usr/lib/u-boot/qemu-x86_64/u-boot.rom"
IMAGES = ["CorvaneSetup.efi", "CorvaneHii.efi", "CorvaneDisplay.efi", "Corvane.efi"]
ADVANCED_GUID = "5d3e2a10-1c4b-4f6e-9a21-330b7e100201"
# Help texts of two Main page items, shown beside the form while highlighted.
DATE_HELP = "Month, day and year"
TAG_HELP = "Up to 9 characters"
HELP_PANEL_COLUMN = 52
# U-Boot's serial console reads the byte after ESC as part of the key, so the
# Esc key itself is ESC ESC.
KEYS = {"up": "\x1b[A", "down": "\x1b[B", "right": "\x1b[C", "left": "\x1b[D",
        "enter": "\r", "esc": "\x1b\x1b", "f1": "\x1bOP", "f10": "\x1b[21~"}
ROWS, COLUMNS = 25, 80
BUDGET_SECONDS = 240


class Screen:
    """A small terminal: enough of the ANSI sequences U-Boot and the display
    engine write (cursor moves, clears, colours) to know what is shown."""

    def __init__(self):
        self.rows = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = self.column = 0
        self.pending = ""

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                match = re.match(r"\x1b\[([0-9;?]*)([A-Za-z@])", text[i:])
                if match is None:
                    if len(text) - i < 12 and re.fullmatch(r"\x1b(\[[0-9;?]*)?", text[i:]):
                        self.pending = text[i:]
                        return
                    i += 2 if i + 1 < len(text) else 1
                    continue
                self.escape(match.group(1), match.group(2))
                i += len(match.group(0))
                continue
            if ch == "\r":
                self.column = 0
            elif ch == "\n":
                self.newline()
            elif ch == "\b":
                self.column = max(0, self.column - 1)
            elif ch >= " ":
                if self.column >= COLUMNS:
                    self.column = 0
                    self.newline()
                self.rows[self.row][self.column] = ch
                self.column += 1
            i += 1

    def newline(self):
        if self.row == ROWS - 1:
            self.rows.pop(0)
            self.rows.append([" "] * COLUMNS)
        else:
            self.row += 1

    def escape(self, args, command):
        numbers = [int(n) if n.isdigit() else 0 for n in args.replace("?", "").split(";")]
        first = numbers[0] if numbers else 0
        if command in "Hf":
            self.row = min(max((numbers[0] if numbers and numbers[0] else 1) - 1, 0), ROWS - 1)
            col = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.column = min(max(col - 1, 0), COLUMNS - 1)
        elif command == "J":
            if first == 2 or first == 3:
                self.rows = [[" "] * COLUMNS for _ in range(ROWS)]
            elif first == 0:
                self.rows[self.row][self.column:] = [" "] * (COLUMNS - self.column)
                for row in range(self.row + 1, ROWS):
                    self.rows[row] = [" "] * COLUMNS
        elif command == "K":
            if first == 0:
                self.rows[self.row][self.column:] = [" "] * (COLUMNS - self.column)
            elif first == 2:
                self.rows[self.row] = [" "] * COLUMNS
        elif command == "A":
            self.row = max(0, self.row - max(first, 1))
        elif command == "B":
            self.row = min(ROWS - 1, self.row + max(first, 1))
        elif command == "C":
            self.column = min(COLUMNS - 1, self.column + max(first, 1))
        elif command == "D":
            self.column = max(0, self.column - max(first, 1))

    def text(self):
        return "\n".join("".join(row) for row in self.rows)


class Console:
    """QEMU's serial line on a pty, as a screen and as a plain transcript."""

    def __init__(self, disk, log, budget_end):
        master, slave = pty.openpty()
        tty.setraw(slave)
        self.process = subprocess.Popen(
            ["qemu-system-x86_64", "-nographic", "-bios", ROM, "-m", "256", "-no-reboot", "-nic", "none",
             "-drive", f"file={disk},format=raw,if=ide", "-monitor", "none", "-serial", "stdio"],
            stdin=slave, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        self.master = master
        self.screen = Screen()
        self.transcript = ""
        self.log = log
        self.budget_end = budget_end

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return
        try:
            data = os.read(self.master, 65536).decode("latin-1")
        except OSError:
            return
        self.log.write(data)
        # U-Boot asks for the terminal's size before its first UEFI output.
        if "\x1b[6n" in data:
            os.write(self.master, f"\x1b[{ROWS};{COLUMNS}R".encode())
        self.screen.feed(data)
        self.transcript += data

    def wait(self, predicate, seconds):
        # One budget for the whole run keeps a chain of failing steps inside
        # the time a CI job allows.
        deadline = min(time.monotonic() + seconds, self.budget_end)
        while time.monotonic() < deadline:
            if predicate():
                return True
            self.pump(min(0.2, max(0.0, deadline - time.monotonic())))
        return predicate()

    def wait_screen(self, text, seconds=60):
        return self.wait(lambda: text in self.screen.text(), seconds)

    def wait_output(self, pattern, start, seconds=60):
        """Waits for pattern in the output after offset start. Each look only
        reads what came since the last one (with room for a match that
        straddles the two), so a redrawing screen costs linear time."""
        expression = re.compile(pattern)
        seen = [start]

        def found():
            at = max(start, seen[0] - 256)
            seen[0] = len(self.transcript)
            return expression.search(self.transcript, at) is not None
        return self.wait(found, seconds)

    def send(self, text):
        os.write(self.master, text.encode("latin-1"))

    def key(self, name):
        self.send(KEYS[name])

    def command(self, line, seconds=60):
        """Types a U-Boot command; returns its output once the prompt is back."""
        start = len(self.transcript)
        self.send(line + "\r")
        ok = self.wait_output(r"\n=> $", start + len(line), seconds)
        return self.transcript[start:] if ok else None

    def close(self):
        self.process.kill()
        self.process.wait()


def make_disk(image_dir, work):
    disk = os.path.join(work, "esp.img")
    if os.path.exists(disk):
        os.remove(disk)
    subprocess.run(["mkfs.vfat", "-C", disk, "16384"], check=True, stdout=subprocess.DEVNULL)
    for name in IMAGES:
        subprocess.run(["mcopy", "-i", disk, os.path.join(image_dir, name), "::/"], check=True)
    return disk


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    image_dir = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) == 3 else tempfile.mkdtemp(prefix="corvane-qemu-")
    os.makedirs(work, exist_ok=True)
    results = []

    def check(name, ok, detail=""):
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {name}{'' if ok or not detail else ': ' + detail}",
              flush=True)
        return ok

    disk = make_disk(image_dir, work)
    budget_end = time.monotonic() + BUDGET_SECONDS
    if session_with_setup_starting_drivers(disk, work, budget_end, check):
        session_with_drivers_started_by_hand(disk, work, budget_end, check)
    return finish(results)


def boot(console, check):
    """Boots to U-Boot's prompt with the disk scanned."""
    # Stop the autoboot countdown, so that no boot command runs first.
    stopped = console.wait_output(r"Hit any key to stop autoboot", 0, 120)
    console.send(" ")
    if not check("U-Boot prompt", stopped and console.wait_output(r"\n=> $", 0, 60)):
        return False
    # With autoboot stopped nothing has scanned the disks yet.
    out = console.command("ide reset")
    return check("IDE disk found", out is not None and "QEMU HARDDISK" in out, out or "")


def save_and_leave(console, run, start, check):
    """F10, the question, Enter, and the result line; True once back at the prompt."""
    console.key("f10")
    check(f"run {run}: F10 asks to save",
          console.wait_screen("Save configuration changes and exit now?"),
          console.screen.text())
    console.key("enter")
    ok = console.wait_output(r"corvane-setup: status=Success, request=0x[0-9A-F]+\r*\n",
                             start, 60)
    check(f"run {run}: result line", ok, console.transcript[start:][-400:])
    return check(f"run {run}: back at the prompt", console.wait_output(r"\n=> ", start, 60))


def session_with_drivers_started_by_hand(disk, work, budget_end, check):
    """The drivers started first with bootefi stay resident; setup uses them."""
    with open(os.path.join(work, "serial-2.log"), "w", encoding="latin-1") as log:
        console = Console(disk, log, budget_end)
        try:
            if not boot(console, check):
                return
            for name in IMAGES[1:]:
                out = console.command(f"load ide 0 ${{kernel_addr_r}} {name}")
                started = out is not None and "bytes read" in out
                out = console.command("bootefi ${kernel_addr_r}") if started else out
                check(f"{name} started by hand", out is not None and f"Booting /{name}" in out
                      and "failed" not in out, out or "")
            out = console.command("load ide 0 ${kernel_addr_r} CorvaneSetup.efi")
            check("run 3: image loaded", out is not None and "bytes read" in out, out or "")
            console.screen = Screen()
            start = len(console.transcript)
            console.send("bootefi ${kernel_addr_r}\r")
            check("run 3: Main page drawn with the running drivers",
                  console.wait_screen("System Overview") and console.wait_screen(DATE_HELP),
                  console.screen.text())
            save_and_leave(console, 3, start, check)
        finally:
            console.close()


def session_with_setup_starting_drivers(disk, work, budget_end, check):
    """Two runs of the setup image, which starts the drivers from its disk."""
    log = open(os.path.join(work, "serial.log"), "w", encoding="latin-1")
    console = Console(disk, log, budget_end)
    try:
        if not boot(console, check):
            return False
        # The second run starts the image loaded for the first: U-Boot 2023.01
        # refuses further loads once its memory map has grown past what its
        # load-address check can track.
        out = console.command("load ide 0 ${kernel_addr_r} CorvaneSetup.efi")
        check("image loaded", out is not None and "bytes read" in out, out or "")
        for run in (1, 2):
            console.screen = Screen()
            start = len(console.transcript)
            console.send("bootefi ${kernel_addr_r}\r")
            # The Main page opens on System Date (the temperature above it is
            # read-only and takes no cursor).
            if not check(f"run {run}: Main page drawn", console.wait_screen("System Overview")
                         and console.wait_screen("Firmware Version")
                         and console.wait_screen(DATE_HELP), console.screen.text()):
                break
            if run == 2:
                console.key("f1")
                check("run 2: F1 shows the item's help in a window",
                      console.wait(lambda: in_window(console, DATE_HELP), 30),
                      console.screen.text())
                console.key("esc")
                check("run 2: Esc closes the help", console.wait(
                    lambda: not in_window(console, DATE_HELP)
                    and "System Overview" in console.screen.text(), 30),
                    console.screen.text())
                # Esc on a top-level page leads to the Exit page; setup stays.
                console.key("esc")
                check("run 2: Esc on the Main page opens the Exit page",
                      console.wait_screen("Discard Changes and Exit", 30)
                      and "corvane-setup:" not in console.transcript[start:],
                      console.screen.text())
                console.key("right")
                check("run 2: Right from Exit wraps to Main",
                      console.wait_screen("System Overview", 30)
                      and console.wait_screen(DATE_HELP, 30), console.screen.text())
            # Left and Right change the date's field; from Asset Tag they
            # change the menu.
            console.key("down")
            console.key("down")
            check(f"run {run}: Down twice reaches Asset Tag", console.wait_screen(TAG_HELP, 30),
                  console.screen.text())
            console.key("right")
            check(f"run {run}: Advanced page drawn", console.wait_screen("Turbo Mode"),
                  console.screen.text())
            # Turbo Mode starts checked; run 1 clears it, run 2 sets it again.
            before, after = ("[X]", "[ ]") if run == 1 else ("[ ]", "[X]")
            check(f"run {run}: Turbo Mode shows {before}",
                  console.wait(lambda: turbo(console) == before, 30), console.screen.text())
            console.key("enter")
            # The page is done with the change once Turbo Ratio, shown only
            # while Turbo Mode is on, has come or gone with it.
            check(f"run {run}: Enter changes Turbo Mode to {after}",
                  console.wait(lambda: turbo(console) == after and
                               ("Turbo Ratio" in console.screen.text()) == (after == "[X]"), 30),
                  console.screen.text())
            if run == 2:
                console.key("esc")
                check("run 2: Esc with an unsaved change opens the Exit page",
                      console.wait_screen("Discard Changes and Exit", 30), console.screen.text())
                console.key("left")
                console.key("left")
                console.key("left")
                check("run 2: the change is still there on the Advanced page",
                      console.wait(lambda: "Turbo Ratio" in console.screen.text()
                                   and turbo(console) == after, 30), console.screen.text())
            if not save_and_leave(console, run, start, check):
                break
            out = console.command(f"printenv -e -guid {ADVANCED_GUID} AdvancedSetup")
            byte = "00" if run == 1 else "01"
            check(f"run {run}: printenv -e shows TurboMode = {byte}",
                  out is not None and re.search(r"00000000: " + byte + r" 00 23 ", out) is not None,
                  out or "")
    finally:
        console.close()
        log.close()
    return True


def in_window(console, text):
    """Whether text shows left of the help panel: in a popup window."""
    return any(0 <= line.find(text) < HELP_PANEL_COLUMN
               for line in console.screen.text().splitlines())


def turbo(console):
    for line in console.screen.text().splitlines():
        if "Turbo Mode" in line:
            match = re.search(r"\[[ X]\]", line)
            return match.group(0) if match else None
    return None


def finish(results):
    passed = sum(1 for ok in results if ok)
    failed = len(results) - passed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not results else 0


if __name__ == "__main__":
    sys.exit(main())
