"""A private D-Bus session bus for one test session: its own socket folder, every name and
message allowed, watched like the session's other helpers."""

import os
import select
import subprocess
import time

from harness import Watched

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={root}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_session_bus(session):
    """Starts dbus-daemon under `session`, puts its address into the session's environment and
    returns it watched."""
    bus_root = os.path.join(session.root, "bus")
    os.makedirs(bus_root, mode=0o700)
    # A session whose programs run as another user hands it the socket's folder.
    if hasattr(session, "_own"):
        session._own(bus_root)
    config = os.path.join(session.root, "bus.conf")
    with open(config, "w") as out:
        out.write(BUS_CONFIG.format(root=bus_root))
    log_path = os.path.join(session.root, "dbus-daemon.log")
    with open(log_path, "wb") as log:
        process = session.spawn(["dbus-daemon", "--nofork", "--nopidfile", "--config-file", config,
                                 "--print-address=1"], stdout=subprocess.PIPE, stderr=log)
    bus = Watched("the session bus (dbus-daemon)", process, log_path)
    # The daemon prints its address once it listens.
    address = b""
    deadline = time.monotonic() + 30.0
    while not address.endswith(b"\n"):
        bus.check("the bus address")
        if time.monotonic() > deadline:
            raise AssertionError("the bus did not print its address")
        ready, _, _ = select.select([process.stdout], [], [], 0.2)
        if ready:
            # Unbuffered: a buffered read could take more than select has seen.
            byte = os.read(process.stdout.fileno(), 1)
            if not byte:
                process.wait(timeout=10)
                bus.check("the bus address")
            address += byte
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()
    return bus
