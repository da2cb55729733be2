# Sourced by the build scripts: where the compiler cache lives and how it
# hashes. The cache lives outside the clone, so a fresh clone reuses it.
# It is used once its folder exists (`mkdir -p ~/.cache/mivo-ccache` starts
# one): on a machine without one every compile would miss, and a miss costs
# about a fifth more than compiling alone.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/mivo-ccache}"
[ -d "$CCACHE_DIR" ] || export CCACHE_DISABLE=1
export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
# Paths inside the clone are hashed relative to it, and the working folder
# is left out of the hash, so a clone in another folder hits the same cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
