#!/usr/bin/env python3
"""Sends scripting commands to a running Audacity through its mod-script-pipe module.

    audacity_pipe.py COMMANDS_FILE [DEADLINE_SECONDS]

Waits (up to the deadline) until Audacity answers on its pipes, then sends each line of
COMMANDS_FILE as one command and prints Audacity's answer. A line "#wait-file PATH"
waits for PATH to exist instead (Audacity writes exports after it answers). Exits 1 at the
first command Audacity reports as failed, 2 if Audacity never answers or a file never
appears.
"""
import errno
import os
import select
import sys
import time

END = "BatchCommand finished: "
# A command that changes nothing, sent to learn whether Audacity reads the pipe we hold.
PROBE = "Help: Command=Help"
PROBE_SECONDS = 5.0
POLL_SECONDS = 0.05


class Gone(Exception):
    pass


def wait_for(test, deadline, what):
    while not test():
        if time.monotonic() > deadline:
            print(f"audacity_pipe: gave up waiting for {what}")
            sys.exit(2)
        time.sleep(0.2)


def try_open(path, flags):
    try:
        return os.open(path, flags | os.O_NONBLOCK)
    except OSError as error:
        if error.errno in (errno.ENXIO, errno.ENOENT):
            return None
        raise


class Connection:
    """Both pipes, opened without waiting: a writer's open succeeds only while Audacity
    reads, and the answer pipe is read with a time limit, so a connection to pipes that
    Audacity has since made anew (it does so as its scripting thread starts, which may be
    after they first appear) is noticed instead of waited on forever."""

    def __init__(self, to_path, from_path):
        self.to_fd = try_open(to_path, os.O_WRONLY)
        self.from_fd = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK) if self.to_fd is not None else None
        self.pending = b""

    def usable(self):
        return self.to_fd is not None

    def close(self):
        for fd in (self.to_fd, self.from_fd):
            if fd is not None:
                os.close(fd)

    def send(self, command):
        os.set_blocking(self.to_fd, True)
        os.write(self.to_fd, (command + "\n").encode())

    def line(self, until):
        while b"\n" not in self.pending:
            if time.monotonic() > until:
                raise TimeoutError
            ready, _, _ = select.select([self.from_fd], [], [], POLL_SECONDS)
            if not ready:
                continue
            try:
                chunk = os.read(self.from_fd, 4096)
            except BlockingIOError:
                continue
            if not chunk:  # no writer yet (or any more): look again shortly
                time.sleep(POLL_SECONDS)
                continue
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace")

    def answer(self, until):
        lines = []
        while True:
            line = self.line(until)
            if line == "" and lines and lines[-1].startswith(END):
                return lines
            lines.append(line)


def connect(to_path, from_path, deadline):
    while time.monotonic() < deadline:
        connection = Connection(to_path, from_path)
        if connection.usable():
            try:
                connection.send(PROBE)
                connection.answer(min(deadline, time.monotonic() + PROBE_SECONDS))
                return connection
            except (TimeoutError, BrokenPipeError):
                pass
        connection.close()
        time.sleep(0.2)
    print("audacity_pipe: Audacity never answered on its pipes")
    sys.exit(2)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 120.0
    deadline = time.monotonic() + seconds
    uid = os.getuid()
    connection = connect(f"/tmp/audacity_script_pipe.to.{uid}", f"/tmp/audacity_script_pipe.from.{uid}", deadline)

    with open(sys.argv[1]) as commands:
        for line in commands:
            command = line.strip()
            if not command:
                continue
            if command.startswith("#wait-file "):
                path = command.split(" ", 1)[1]
                wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, deadline, path)
                continue
            print(f"> {command}", flush=True)
            try:
                connection.send(command)
                answer = connection.answer(deadline)
            except TimeoutError:
                print("audacity_pipe: no answer before the deadline")
                return 2
            for reply in answer:
                print(f"  {reply}", flush=True)
            if not answer[-1].endswith("OK"):
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
