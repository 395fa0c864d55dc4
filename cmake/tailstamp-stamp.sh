# shellcheck shell=sh
# The stamp of one image, run by the rule tailstamp_add_image() adds when
# the build runs, and the check of a SIZE the function is given.  Run as:
#   sh tailstamp-stamp.sh size VALUE
#   sh tailstamp-stamp.sh stamp tool=... stat=... mv=... rm=... mkdir=...
#      id=... output=... record=... payload=... size_of=... size=...
#      binary_dir=... source_dir=... [depend=...]...
# Everything reaches it as an argument, and it runs nothing from PATH: the
# coreutils it needs come named.
#
# The size of SIZE_OF is taken now, not when the project was configured.
# The tool writes a name of this run's own beside the image, renamed onto it
# when whole: a reader, or a second run of the rule that Make starts for
# another target at the same time, never sees a partial image.

# size_error VALUE: sets why to why VALUE can't be stamped, or to nothing.
# The tool itself would take "0x10" as 0, "4K" as 4 and keep the low 32
# bits of what is larger, each with status 0.
size_error() {
	why=
	case $1 in
	'') why="is empty" ;;
	*[!0-9]*) why="is not a decimal whole number" ;;
	*)
		digits=$1
		while [ "${#digits}" -gt 1 ] && [ "${digits#0}" != "$digits" ]; do
			digits=${digits#0}
		done
		# ten digits are within the shell's arithmetic, eleven never fit
		if [ "${#digits}" -gt 10 ] || [ "$digits" -gt 4294967295 ]; then
			why="is more than the trailer's 32 bits hold (4294967295)"
		fi
		;;
	esac
}

if [ "$1" = size ]; then
	size_error "$2"
	[ -z "$why" ] || {
		printf '%s\n' "$why"
		exit 1
	}
	exit 0
fi
if [ "$1" != stamp ]; then
	echo "tailstamp-stamp.sh: called as $*" >&2
	exit 2
fi
shift
# Each value comes as NAME=VALUE, so that an empty one keeps its place.
for arg; do
	case $arg in
	tool=*) tool=${arg#*=} ;;
	stat=*) stat=${arg#*=} ;;
	mv=*) mv=${arg#*=} ;;
	rm=*) rm=${arg#*=} ;;
	mkdir=*) mkdir=${arg#*=} ;;
	id=*) id=${arg#*=} ;;
	output=*) output=${arg#*=} ;;
	record=*) record=${arg#*=} ;;
	payload=*) payload=${arg#*=} ;;
	size_of=*) size_of=${arg#*=} ;;
	size=*) size=${arg#*=} ;;
	binary_dir=*) binary_dir=${arg#*=} ;;
	source_dir=*) source_dir=${arg#*=} ;;
	depend=*) ;;
	*)
		echo "tailstamp-stamp.sh: unknown argument $arg" >&2
		exit 2
		;;
	esac
done

# A relative OUTPUT is the binary folder's, as CMake takes it.
case $output in /*) ;; *) output=$binary_dir/$output ;; esac

# refuse WHAT PATH: stops the run, with nothing written or removed, where
# PATH is the image's name by device and inode, whatever mounts or case
# folding make of names.  Nothing is removed before this check: the old
# image may be an input.
refuse() {
	# shellcheck disable=SC3013 # every /bin/sh Linux has (dash, bash,
	# busybox) has -ef, and POSIX no other test of identity
	if [ -n "$2" ] && [ "$output" -ef "$2" ]; then
		echo "tailstamp: $output is the $1 $2; nothing made" >&2
		exit 1
	fi
}
refuse input "$payload"
refuse input "$size_of"
# A DEPENDS file is taken as CMake takes it: the source folder's, else the
# binary folder's; both are guarded.
for arg; do
	case $arg in
	depend=) ;;
	depend=/*) refuse "DEPENDS file" "${arg#*=}" ;;
	depend=*)
		refuse "DEPENDS file" "$source_dir/${arg#*=}"
		refuse "DEPENDS file" "$binary_dir/${arg#*=}"
		;;
	esac
done
if [ -d "$output" ]; then
	echo "tailstamp: $output is a folder; nothing made" >&2
	exit 1
fi
# Make judges by times alone: an image newer than this rule's record of it
# was written since by someone else, another folder's rule for the same
# OUTPUT among them, and is left to them.
# shellcheck disable=SC3013 # as -ef above
if [ -e "$record" ] && [ "$output" -nt "$record" ]; then
	echo "tailstamp: $output was written since this rule made it (another rule for the same file, or by hand); remove it, or give the image a name of its own; nothing made" >&2
	exit 1
fi

# Whatever fails from here, no image is left: an old one would look up to
# date.
fail() {
	"$rm" -f -- "$output"
	echo "tailstamp: $*; $output not made" >&2
	exit 1
}

for input in "$payload" "$size_of"; do
	case $input in
	'' | /*) ;;
	*) fail "$input, an input a generator expression gave, is a relative path: give it in full" ;;
	esac
done
if [ -n "$size_of" ]; then
	# the type and the size in one look, so that both are of one file
	what=$("$stat" -L -c '%F %s' -- "$size_of" 2>/dev/null) || what=missing
	case $what in
	'regular file '* | 'regular empty file '*) size=${what##* } ;;
	*) fail "$size_of, whose size the image records, is missing or not a regular file" ;;
	esac
	size_error "$size"
	[ -z "$why" ] ||
		fail "$size_of, whose size the image records, holds $size bytes, which $why"
else
	size_error "$size"
	[ -z "$why" ] || fail "SIZE \"$size\" $why"
fi

folder=${output%/*}
[ -n "$folder" ] || folder=/
[ -d "$folder" ] || "$mkdir" -p -- "$folder" || fail "$folder can't be made"
# The name is short whatever the image's, and holds this run's process, so
# that a later run can tell a partial file a killed run left (its process
# gone) from one another run is writing now.
for old in "$folder"/.tailstamp."$id".*; do
	[ -e "$old" ] || continue
	pid=${old##*.}
	case $pid in '' | *[!0-9]*) continue ;; esac
	# A killed run's process stays a zombie until its parent, or whoever
	# adopted it, collects it: gone, as far as its file is concerned.
	state=
	if [ -r "/proc/$pid/stat" ]; then
		read -r state <"/proc/$pid/stat" || state=
		state=${state##*) }
	fi
	case $state in '' | Z* | X*) "$rm" -f -- "$old" ;; esac
done
partial=$folder/.tailstamp.$id.$$
# A stop of the build (make passes SIGTERM on to what it runs) takes the
# partial file with it; the tool removes its own when the signal is its.
trap '"$rm" -f -- "$partial"; exit 1' HUP INT TERM
"$tool" "$payload" "$partial" "$size"
status=$?
if [ "$status" -ne 0 ]; then
	"$rm" -f -- "$partial"
	fail "$tool failed ($status)"
fi
# The partial name exists only in the folder the checks above resolved: a
# folder swapped for another since makes the rename fail, not write there.
# -T: a folder put at the name since is an error, not a place to move into.
"$mv" -f -T -- "$partial" "$output" || {
	"$rm" -f -- "$partial"
	fail "$partial can't be renamed"
}
: >"$record" || fail "$record can't be written"
