#!/bin/sh
# Stage two inside the guest, the first process after switch_root: the
# mounts a Debian system expects, then the job the host wrote into the
# results folder, whose output and exit status go back there; then power off.
results="$1"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
hostname mivo-rig 2>/dev/null

export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb
export MIVO_RESULTS="$results"
echo "mivo-guest: running the job" > /dev/console
bash "$results/job" > "$results/output" 2>&1 < /dev/null
echo $? > "$results/status"
sync
echo "mivo-guest: job ended with status $(cat "$results/status"), powering off" > /dev/console
echo o > /proc/sysrq-trigger
sleep 60
