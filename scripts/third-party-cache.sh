# Sourced by the scripts that build other projects' code for the tests (the loaders, hello_xr,
# the conformance suite). A build is kept in a folder of the build tree, and a copy of it in a
# cache outside the clone, keyed by the hash of its inputs, so that another clone on the same
# machine (a CI run) takes it instead of building it again. Every file of an entry is listed with
# its hash; an entry that is incomplete or whose files do not match is removed and rebuilt.
#
#   TW_CACHE   the cache's folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/tidewright-vr);
#              TW_CACHE=off builds in the build tree only.

tw_cache_root() {
    echo "${TW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tidewright-vr}"
}

# Copies a valid entry NAME/KEY into DEST (replacing it); false when there is none.
tw_cache_restore() {
    local name=$1 key=$2 dest=$3
    local entry
    entry="$(tw_cache_root)/$name/$key"
    [ "$(tw_cache_root)" != off ] || return 1
    [ -f "$entry/files.sha256" ] && [ -d "$entry/content" ] || return 1
    if ! (cd "$entry/content" && sha256sum --quiet --strict -c ../files.sha256 >/dev/null 2>&1); then
        echo "$name: the cached copy in $entry is damaged; it is rebuilt"
        rm -rf "$entry"
        return 1
    fi
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    cp -a "$entry/content" "$dest"
}

# Puts a copy of SOURCE into the cache as NAME/KEY, all at once: readers see the whole entry or
# none. Older entries of NAME beyond the newest three are removed.
tw_cache_store() {
    local name=$1 key=$2 source=$3
    local root
    root=$(tw_cache_root)
    [ "$root" != off ] || return 0
    mkdir -p "$root/$name" || return 0
    local staging="$root/$name/.staging-$$"
    rm -rf "$staging"
    mkdir -p "$staging"
    cp -a "$source" "$staging/content" &&
        (cd "$staging/content" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) \
            >"$staging/files.sha256" || {
        rm -rf "$staging"
        return 0
    }
    rm -rf "${root:?}/$name/$key"
    mv "$staging" "$root/$name/$key"
    # shellcheck disable=SC2012
    ls -1t "$root/$name" | grep -v '^\.' | tail -n +4 | while read -r old; do
        rm -rf "${root:?}/$name/$old"
    done
}

# Runs COMMAND... under an exclusive lock on NAME in the cache, so that two clones building the
# same project at once build it once.
tw_cache_locked() {
    local name=$1
    shift
    local root
    root=$(tw_cache_root)
    if [ "$root" = off ] || ! mkdir -p "$root" 2>/dev/null; then
        "$@"
        return
    fi
    (
        flock 9
        "$@"
    ) 9>"$root/$name.lock"
}

# Makes DEST hold the build of NAME for KEY: kept as it is when its stamp says KEY; else taken
# from the cache; else built by BUILD_FUNCTION (which fills DEST) and stored. The stamp is
# written last, so an interrupted build is never taken for a finished one. Call it outside any
# condition: a failing build then ends the script.
tw_cache_build() {
    local name=$1 key=$2 dest=$3
    shift 3
    if [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$key" ]; then
        return 0
    fi
    tw_cache_locked "$name" _tw_cache_fill "$name" "$key" "$dest" "$@"
}

_tw_cache_fill() {
    local name=$1 key=$2 dest=$3
    shift 3
    rm -f "$dest/stamp"
    if tw_cache_restore "$name" "$key" "$dest"; then
        echo "$key" >"$dest/stamp"
        echo "$name: taken from the cache ($(tw_cache_root)/$name)"
        return 0
    fi
    local started=$SECONDS
    # Not in a condition, so that the build stops at its first failing command (set -e).
    "$@"
    echo "$key" >"$dest/stamp"
    tw_cache_store "$name" "$key" "$dest"
    echo "$name: built in $((SECONDS - started)) s ($dest)"
}
