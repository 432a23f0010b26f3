#!/usr/bin/env bash
# The archive packer on stages and targets that make it fail: a full disk at the write
# or only at the close, a rename onto a folder, more members than a zip counts. A failed
# run must exit 1 with a message and leave neither the archive nor its .tmp behind; a
# good one makes a zip that python3 reads back file for file.
# usage: test_pack.sh MZT_PACK
set -u
packer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Sets stage to a fresh folder in $1 after the kind $2: a few files in subfolders, one
# tiny file, one file larger than any stream buffer, or a count of empty files. Count
# stages share one folder, grown or cut to the count: making tens of thousands of files
# costs more than packing them.
empties="$work/empties"
empties_count=0
mkdir "$empties"
make_stage() {
    stage="$1/stage"
    mkdir -p "$stage"
    case $2 in
    small)
        mkdir -p "$stage/Graphics/Sub" "$stage/Fonts"
        printf 'first' >"$stage/Graphics/a.png"
        printf 'second\n\0\377' >"$stage/Graphics/Sub/b.png"
        head -c 3000 /dev/urandom >"$stage/Fonts/c.ttf"
        : >"$stage/empty"
        ;;
    tiny) printf 'tiny' >"$stage/one" ;;
    large) head -c 1048576 /dev/zero >"$stage/big" ;;
    *)
        stage=$empties
        if [ "$2" -gt "$empties_count" ]; then
            (cd "$empties" && seq -f 'm%05g' "$empties_count" $(($2 - 1)) | xargs touch)
        elif [ "$2" -lt "$empties_count" ]; then
            (cd "$empties" && seq -f 'm%05g' "$2" $((empties_count - 1)) | xargs rm)
        fi
        empties_count=$2
        ;;
    esac
}

# Reads archive $2 with python3's zipfile: the same names as the files under $1, the
# same bytes, and the end record counting every member.
zip_matches_stage() {
    python3 - "$1" "$2" <<'PY'
import os, struct, sys, zipfile
stage, pak = sys.argv[1], sys.argv[2]
sizes = {}
for root, _, names in os.walk(stage):
    for f in names:
        path = os.path.join(root, f)
        sizes[path[len(stage) + 1:]] = os.path.getsize(path)
files = sorted(sizes)
with zipfile.ZipFile(pak) as z:
    names = z.namelist()
    if names != files:
        sys.exit(f"members {names[:5]}... ({len(names)}), files {files[:5]}... ({len(files)})")
    for info in z.infolist():
        # An empty member has nothing to read but its size and check sum.
        if sizes[info.filename] == 0:
            good = info.file_size == 0 and info.CRC == 0
        else:
            with open(os.path.join(stage, info.filename), "rb") as f:
                good = z.read(info) == f.read()
        if not good:
            sys.exit(f"{info.filename}: bytes differ")
with open(pak, "rb") as f:
    f.seek(-22, os.SEEK_END)
    end = struct.unpack("<IHHHHIIH", f.read(22))
if end[0] != 0x06054B50 or end[3] != len(files) or end[4] != len(files):
    sys.exit(f"end record {end}, {len(files)} files")
PY
}

# Each row packs a stage of the given kind into a target prepared as named: nothing
# there, .tmp a link to /dev/full, or the archive path a non-empty folder. Then the exit
# status and what stands at the archive path: nothing, a zip of the stage, or the folder
# as it was.
while read -r name kind target want_status want_archive; do
    row="$work/$name"
    pak="$row/out.pak"
    before=$failures
    make_stage "$row" "$kind"
    case $target in
    full) ln -s /dev/full "$pak.tmp" ;;
    folder) mkdir "$pak" && printf 'kept' >"$pak/inside" ;;
    esac
    "$packer" "$stage" "$pak" >"$row/log" 2>&1
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$name: exit $status, wanted $want_status"
    if [ -e "$pak.tmp" ] || [ -L "$pak.tmp" ]; then
        fail "$name: $pak.tmp left behind"
    fi
    if [ "$want_status" -ne 0 ] && ! grep -Eq '^mzt_pack\.cpp\([0-9]+\): .' "$row/log"; then
        fail "$name: no message line"
    fi
    case $want_archive in
    none)
        if [ -e "$pak" ] || [ -L "$pak" ]; then
            fail "$name: an archive was left at $pak"
        fi
        ;;
    zip)
        if [ -L "$pak" ] || ! [ -f "$pak" ]; then
            fail "$name: no archive file at $pak"
        elif ! out=$(zip_matches_stage "$stage" "$pak" 2>&1); then
            fail "$name: $out"
        fi
        ;;
    folder)
        if ! [ -d "$pak" ] || [ "$(ls -A "$pak")" != "inside" ] ||
            [ "$(cat "$pak/inside")" != "kept" ]; then
            fail "$name: the folder at $pak was changed"
        fi
        ;;
    esac
    if [ "$failures" -ne "$before" ]; then
        echo "--- $name output"
        cat "$row/log"
    fi
    rm -rf "$row"
done <<'EOF'
small        small -      0 zip
close-fails  tiny  full   1 none
write-fails  large full   1 none
rename-fails tiny  folder 1 folder
most-members 65535 -      0 zip
too-many     65536 -      1 none
EOF

[ "$failures" -eq 0 ] || exit 1
echo "packer: all passed"
