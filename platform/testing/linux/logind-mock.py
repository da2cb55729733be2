#!/usr/bin/python3
# A private system bus for the tests, with python3-dbusmock's logind on it.
# Run with Debian's /usr/bin/python3, which sees Debian's python3-dbusmock.
#
#   logind-mock.py [--no-logind]
#
# Prints the bus's address on its first line once logind answers (with
# --no-logind: once the bus runs, with nothing on it). Then answers each line
# it reads: "inhibitors" with the number of inhibitors logind holds on a line
# of its own, then one line each: what, who, why and mode, tab-separated.
# At the end of its input it stops logind and the bus. A line that starts
# with "error:" instead of the address says why it could not start.
import os
import subprocess
import sys
import tempfile
import time

import dbus

LOGIND = 'org.freedesktop.login1'
LOGIND_PATH = '/org/freedesktop/login1'
MANAGER = 'org.freedesktop.login1.Manager'
START_LIMIT_S = 30

BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir={folder}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''


def start_bus(folder):
    config = os.path.join(folder, 'system-bus.conf')
    with open(config, 'w', encoding='utf-8') as file:
        file.write(BUS_CONFIG.format(folder=folder))
    bus = subprocess.Popen(['dbus-daemon', '--nofork', '--print-address=1', '--config-file=' + config],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True)
    return bus, bus.stdout.readline().strip()


def start_logind(address):
    environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    logind = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template', 'logind'],
                              env=environment, stdout=subprocess.DEVNULL)
    connection = dbus.bus.BusConnection(address)
    deadline = time.monotonic() + START_LIMIT_S
    while not connection.name_has_owner(LOGIND):
        if logind.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError('logind\'s mock did not start')
        time.sleep(0.05)
    return logind, dbus.Interface(connection.get_object(LOGIND, LOGIND_PATH), MANAGER)


def answer(manager):
    for line in sys.stdin:
        if line.strip() != 'inhibitors':
            print('error: unknown request ' + line.strip(), flush=True)
            continue
        held = manager.ListInhibitors()
        print(len(held))
        for what, who, why, mode, _uid, _pid in held:
            print('\t'.join((str(what), str(who), str(why), str(mode))))
        sys.stdout.flush()


def main():
    with tempfile.TemporaryDirectory(prefix='mivo-logind-') as folder:
        bus, address = start_bus(folder)
        logind = None
        try:
            if '--no-logind' in sys.argv:
                print(address, flush=True)
                sys.stdin.read()
                return
            logind, manager = start_logind(address)
            print(address, flush=True)
            answer(manager)
        except Exception as error:  # pylint: disable=broad-except
            print('error: ' + str(error).replace('\n', ' '), flush=True)
        finally:
            for process in (logind, bus):
                if process is not None:
                    process.terminate()
                    process.wait()


main()
