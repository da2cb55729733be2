#!/bin/sh
# Stage two inside the guest, the first process after switch_root: the
# mounts a Debian system expects, then the job the host wrote into the
# results folder, whose output and exit status go back there; then power off.
results="$1"
# The first process must not end before the power-off is done (the kernel
# would panic), and once the power-off has begun no program can be started
# from the host's files: what it waits on starts now.
sleep 3600 &
keeper=$!
# The guest's own /tmp, empty: the host's holds other programs' sockets and
# locks (an X server's among them). Host folders that the job needs and that
# lie under the host's /tmp (a clone made there, its results, another
# build's programs) are bound back on top of it, each with the whole folder
# of /tmp it lies in (a program's bin/ comes with its ../share/). The list
# is read before /tmp is covered.
host_folders="$(cat "$results/host-folders")"
mkdir -p /mnt/mivo-host-tmp
mount --rbind /tmp /mnt/mivo-host-tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for top in $(printf '%s\n' "$host_folders" | sed -n 's|^/tmp/\([^/][^/]*\).*|\1|p' | sort -u); do
    mkdir -p "/tmp/$top"
    mount --rbind "/mnt/mivo-host-tmp/$top" "/tmp/$top"
done
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /dev/pts /dev/shm
# What udev or systemd would link in /dev (bash's <(...) needs /dev/fd).
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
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
wait "$keeper"
