"""Real proxy servers on free loopback ports for the proxy-path tests.

    start-proxies DIR [--socks4a PROGRAM]
    stop-proxies DIR

The servers run as the current user, each in its own session, from
configurations written into DIR; the distribution's own services and
configuration files are never used. DIR also receives their logs, one record
per started process (id and start time, so that a later stop never signals a
process that merely reuses the id) and, once every server accepts
connections, ports.ini:

    [http]       host, port, log                  tinyproxy, no authentication
    [http-auth]  host, port, user, password, log  tinyproxy, Basic authentication
    [socks4]     host, port, log                  danted, SOCKS4 requests only
    [socks5]     host, port, log                  danted, SOCKS5 without authentication only
    [socks4a]    host, port, user, log            the testbed's SOCKS4A peer (--socks4a)

The Via name of each tinyproxy is its section name prefixed by "kel-", so that
the farm's log shows which one carried a request. The Basic password and the
SOCKS4A user id are made afresh at every start. A start stops whatever an
earlier start left running in DIR.
"""

import grp
import os
import pwd
import secrets
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

HOST = "127.0.0.1"
READY_TIMEOUT_S = 15
STOP_TIMEOUT_S = 10
PORT_ATTEMPTS = 5


class ProxyError(Exception):
    pass


def free_port():
    # The port is released again before the server binds it; a server that
    # loses the race exits and is started again on another port.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def start_time(pid):
    """The process's start time in clock ticks, or None when it is gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The command name in parentheses may hold blanks; fields follow its end.
    fields = stat[stat.rindex(")") + 2:].split()
    if fields[0] == "Z":
        return None
    return fields[19]


def group_alive(pgid):
    """True while a live (not zombie) process of the process group remains."""
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        if fields[0] != "Z" and fields[2] == str(pgid):
            return True
    return False


def listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            f = line.split()
            if f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(f[9])
    return inodes


def listens(pid, port):
    """True when the process itself holds the listening socket of port."""
    inodes = listening_inodes(port)
    if not inodes:
        return False
    fd_dir = Path(f"/proc/{pid}/fd")
    try:
        for fd in fd_dir.iterdir():
            try:
                link = os.readlink(fd)
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


def log_tail(path, lines=20):
    try:
        return "\n".join(Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no output)"


class Dir:
    def __init__(self, path):
        self.path = Path(path).resolve()

    def file(self, name):
        return self.path / name

    def records(self):
        return sorted(self.path.glob("*.proc"))


def spawn(d, name, argv):
    out = d.file(f"{name}.out")
    with open(out, "wb") as sink:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT,
                                start_new_session=True, close_fds=True, cwd=d.path)
    started = start_time(proc.pid)
    d.file(f"{name}.proc").write_text(f"{proc.pid} {started}\n")
    return proc


def wait_listening(proc, port):
    """True once the process accepts on port; False when it exited first."""
    deadline = time.monotonic() + READY_TIMEOUT_S
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        if listens(proc.pid, port):
            return True
        time.sleep(0.05)
    raise ProxyError(f"process {proc.pid} does not listen on port {port} after {READY_TIMEOUT_S} s")


def start_on_free_port(d, name, write_config, argv):
    """Starts the server until it holds a free port; returns the port."""
    for _ in range(PORT_ATTEMPTS):
        port = free_port()
        write_config(port)
        proc = spawn(d, name, argv)
        if wait_listening(proc, port):
            return port
        d.file(f"{name}.proc").unlink(missing_ok=True)
    raise ProxyError(f"{name} did not start:\n{log_tail(d.file(name + '.out'))}\n{log_tail(d.file(name + '.log'))}")


def tinyproxy_config(d, name, port, auth):
    lines = [
        f"Port {port}",
        f"Listen {HOST}",
        "Timeout 60",
        f'LogFile "{d.file(name + ".log")}"',
        "LogLevel Connect",
        "MaxClients 50",
        f"Allow {HOST}",
        f'ViaProxyName "kel-{name}"',
    ]
    if os.geteuid() == 0:
        # Stay the current user instead of tinyproxy's guess.
        lines += [f"User {pwd.getpwuid(os.geteuid()).pw_name}", f"Group {grp.getgrgid(os.getegid()).gr_name}"]
    if auth:
        lines.append(f"BasicAuth {auth[0]} {auth[1]}")
    return "\n".join(lines) + "\n"


def danted_config(d, name, port, version):
    lines = [
        f"logoutput: {d.file(name + '.log')}",
        f"internal: {HOST} port = {port}",
        # Outgoing connections leave from loopback only, so the proxy reaches
        # nothing beyond this host.
        f"external: {HOST}",
        "clientmethod: none",
        "socksmethod: none",
    ]
    if os.geteuid() == 0:
        # danted would otherwise switch to its default unprivileged user,
        # which cannot write the log in DIR.
        user = pwd.getpwuid(os.geteuid()).pw_name
        lines += [f"user.privileged: {user}", f"user.unprivileged: {user}"]
    lines += [
        "client pass {",
        f"  from: {HOST}/32 to: 0.0.0.0/0",
        "  log: error connect disconnect",
        "}",
        "socks pass {",
        f"  from: {HOST}/32 to: 0.0.0.0/0",
        "  command: connect",
        "  protocol: tcp",
        f"  proxyprotocol: socks_v{version}",
        "  log: error connect disconnect",
        "}",
    ]
    return "\n".join(lines) + "\n"


def start_tinyproxy(d, name, auth=None):
    conf = d.file(f"{name}.conf")
    port = start_on_free_port(
        d, name, lambda p: conf.write_text(tinyproxy_config(d, name, p, auth)),
        ["tinyproxy", "-d", "-c", str(conf)])
    entry = {"host": HOST, "port": port, "log": d.file(name + ".log")}
    if auth:
        entry.update(user=auth[0], password=auth[1])
    return entry


def start_danted(d, name, version):
    conf = d.file(f"{name}.conf")
    port = start_on_free_port(
        d, name, lambda p: conf.write_text(danted_config(d, name, p, version)),
        ["danted", "-f", str(conf), "-p", str(d.file(name + ".pid"))])
    return {"host": HOST, "port": port, "log": d.file(name + ".log")}


def start_socks4a(d, program, user):
    name = "socks4a"
    log = d.file(name + ".log")
    proc = spawn(d, name, [program, "--port", "0", "--user", user, "--log", str(log)])
    out = d.file(name + ".out")
    deadline = time.monotonic() + READY_TIMEOUT_S
    while time.monotonic() < deadline:
        for line in out.read_text(errors="replace").splitlines():
            if line.startswith("listening on "):
                port = int(line.split()[2])
                if listens(proc.pid, port):
                    return {"host": HOST, "port": port, "user": user, "log": log}
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    raise ProxyError(f"{name} did not start:\n{log_tail(out)}")


def write_ports(d, entries):
    text = ""
    for section, values in entries.items():
        text += f"[{section}]\n" + "".join(f"{k}={v}\n" for k, v in values.items())
    tmp = d.file("ports.ini.tmp")
    tmp.write_text(text)
    tmp.replace(d.file("ports.ini"))


def stop(d):
    """Stops every process that a start in d made; True when all are gone."""
    d.file("ports.ini").unlink(missing_ok=True)
    if not d.path.is_dir():
        return True
    waiting = []
    for record in d.records():
        try:
            pid_text, started = record.read_text().split()
            pid = int(pid_text)
        except (OSError, ValueError):
            record.unlink(missing_ok=True)
            continue
        if start_time(pid) == started:
            # Its own session: the group also holds danted's worker processes.
            try:
                os.killpg(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            waiting.append((record, pid, started))
        else:
            record.unlink(missing_ok=True)
    deadline = time.monotonic() + STOP_TIMEOUT_S
    all_gone = True
    for record, pid, started in waiting:
        while group_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if group_alive(pid):
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            time.sleep(0.5)
        if group_alive(pid):
            print(f"stop-proxies: process group {pid} ({record.stem}) does not end", file=sys.stderr)
            all_gone = False
        else:
            record.unlink(missing_ok=True)
    return all_gone


def start(d, socks4a_program):
    stop(d)
    d.path.mkdir(parents=True, exist_ok=True)
    d.path.chmod(0o700)  # ports.ini holds the proxy password
    try:
        entries = {
            "http": start_tinyproxy(d, "http"),
            "http-auth": start_tinyproxy(d, "http-auth", ("kelproxy", secrets.token_hex(12))),
            "socks4": start_danted(d, "socks4", 4),
            "socks5": start_danted(d, "socks5", 5),
        }
        if socks4a_program:
            entries["socks4a"] = start_socks4a(d, socks4a_program, "kel" + secrets.token_hex(4))
        write_ports(d, entries)
    except BaseException:
        stop(d)
        raise
    for section, values in entries.items():
        print(f"{section}: {values['host']}:{values['port']}")


def main(argv):
    usage = "usage: start-proxies DIR [--socks4a PROGRAM] | stop-proxies DIR"
    if len(argv) < 2 or argv[0] not in ("start", "stop"):
        print(usage, file=sys.stderr)
        return 2
    d = Dir(argv[1])
    try:
        if argv[0] == "stop":
            if len(argv) != 2:
                print(usage, file=sys.stderr)
                return 2
            return 0 if stop(d) else 1
        rest = argv[2:]
        socks4a = None
        if rest:
            if len(rest) != 2 or rest[0] != "--socks4a":
                print(usage, file=sys.stderr)
                return 2
            socks4a = str(Path(rest[1]).resolve())
        start(d, socks4a)
        return 0
    except (ProxyError, OSError) as e:
        print(f"{argv[0]}-proxies: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
