# shellcheck shell=bash
# The documents' examples and figures, as the tests replay and hold them.

# readme_figure PATTERN: the figure the README's prose gives where PATTERN
# matches, its lines joined: an extended regex in which N stands for the
# figure, a whole or decimal number.
readme_figure() {
	local top=${BASH_SOURCE[0]%/*}/../.. figure
	figure=$(tr '\n' ' ' <"$top/README.md" | tr -s ' ' |
		grep -oE "${1//N/[0-9]+(\\.[0-9]+)?}" | head -n 1 |
		grep -oE '[0-9]+(\.[0-9]+)?' | head -n 1)
	[ -n "$figure" ] || {
		echo "the README gives no figure where it says: $1" >&2
		return 1
	}
	echo "$figure"
}

# near SAID MEASURED WHAT: true when a figure the documents give (SAID) is
# within a factor of four of this run's (MEASURED), either way, as another
# machine like this one, busy or not, measures it; says both otherwise.
near() {
	awk -v s="$1" -v m="$2" 'BEGIN { exit !(s <= 4 * m && m <= 4 * s) }' || {
		echo "the README gives $1 for $3; this run measured $2" >&2
		return 1
	}
}

# readme KIND NAME [DOCUMENT]: the fenced block that follows the marker
# <!-- KIND: NAME --> in the README (or DOCUMENT, from the project's
# folder), as it stands there (less the indent of a block in a list);
# fails if there is none.  .ci/run takes the test command from the README
# with it too.
readme() {
	awk -v mark="<!-- $1: $2 -->" '
		{ line = $0; sub(/^ +/, "", line) }
		line == mark { found = 1; next }
		found && line ~ /^```/ {
			if (inside) exit
			inside = 1
			indent = length($0) - length(line)
			next
		}
		inside { print substr($0, indent + 1) }
		END { if (!inside) exit 1 }' "${BASH_SOURCE[0]%/*}/../../${3:-README.md}"
}

# page_table HEADER...: the rows of the manual page's table whose header
# is the cells HEADER (fonts undone), a line each, cells apart by tabs, a
# text block's lines (T{ ... T}) joined by blanks, fonts undone; fails if
# the page has no such table. The whole header is asked for because a
# caller reads the cells by their place: a column renamed is one it no
# longer reads.
page_table() {
	local header
	header=$(printf '%s\t' "$@")
	awk -F'\t' -v header="${header%$'\t'}" '
		/^\.TS$/ { table = 1; next }
		/^\.TE$/ { table = 0; on = 0 }
		table {
			cells = $0
			gsub(/\\f[BIRP]/, "", cells)
			gsub(/\\-/, "-", cells)
		}
		table && cells == header { on = found = 1; next }
		on && /T\{$/ {
			row = substr($0, 1, length($0) - 2)
			while ((getline line) > 0 && line !~ /^T\}/) row = row line " "
			sub(/ $/, "", row)
			print row substr(line, 3)
			next
		}
		on
		END { exit !found }' "${BASH_SOURCE[0]%/*}/../../tool/tailstamp.1" |
		sed 's/\\f[BIRP]//g'
	[ "${PIPESTATUS[0]}" -eq 0 ] || {
		echo "the manual page has no table headed $*" >&2
		return 1
	}
}

# stamps_quick_start COMMAND...: runs COMMAND (a tool, with any words that
# go before its operands) on the README quick start's payload and number,
# and checks the image is the one the quick start shows.
stamps_quick_start() {
	local line number
	line=$(readme example quick-start) || return 1
	grep -o "printf '[^']*'" <<<"$line" >payload.sh || return 1
	sh -e payload.sh >example.bin || return 1
	number=$(sed -n 's/.* example\.bin example\.img \([0-9]*\) .*/\1/p' <<<"$line")
	[ -n "$number" ] || fail "no number in the quick start: $line" || return 1
	rm -f example.img
	"$@" example.bin example.img "$number" || return 1
	od -An -tx1 example.img >got || return 1
	readme output quick-start >want || return 1
	cmp -s got want || {
		fail "$* wrote $(cat got)"
		return 1
	}
}

# on_path: puts the binary under test on the PATH as tailstamp, as an
# installed one would be, for the README's examples.
on_path() {
	mkdir -p bin && ln -sf "$TAILSTAMP" bin/tailstamp || return 1
	PATH=$PWD/bin:$PATH
}

# opening_comment SUITE: what a suite says it holds, its opening comment
# (a script's to the first bare "#", a C++ file's first block, a Python
# script's docstring of one line) on one line, each run of blanks one
# blank.
opening_comment() {
	awk 'NR == 1 && /^#!/ { next }
		NR == 1 && /^\/\*$/ { c = 1; next }
		# a Python docstring of one line
		/^""".*"""$/ { gsub(/"""/, ""); print; exit }
		c && /^ \*\/$/ { exit }
		c { sub(/^ \* ?/, ""); print; next }
		/^#$/ || !/^#/ { exit }
		# a directive to a checker is no part of what it says
		/^# shellcheck / { next }
		{ sub(/^# /, ""); print }' "$1" |
		tr '\n' ' ' | tr -s ' ' | sed 's/ $//'
}

# readme_table NAME: the rows of the README's table marked NAME, a line
# each, its cells apart by tabs, the header and its rule left out.
readme_table() {
	awk -v mark="<!-- table: $1 -->" '
		$0 == mark { found = 1; next }
		found && /^\|/ {
			if (++row <= 2) next
			line = $0
			sub(/^\| */, "", line)
			sub(/ *\|$/, "", line)
			gsub(/ *\| */, "\t", line)
			print line
			next
		}
		found && row { exit }
		END { if (!row) exit 1 }' "${BASH_SOURCE[0]%/*}/../../README.md"
}

# markdown_table DOC HEADER: the rows of the table in DOC (a path from
# the project's root) whose header line starts with HEADER, its own "| "
# included, a line each, its cells apart by tabs and trimmed, the header
# and its rule left out; fails if DOC has no such table.
markdown_table() {
	awk -v h="$2" '
		index($0, h) == 1 { on = found = 1; getline; next }
		on && !/^\|/ { exit }
		on {
			line = $0
			sub(/^\| */, "", line)
			sub(/ *\|$/, "", line)
			gsub(/ *\| */, "\t", line)
			print line
		}
		END { exit !found }' "${BASH_SOURCE[0]%/*}/../../$1"
}

# readme_prose: the README on one line, each run of blanks one blank, so
# that a sentence or a span the text wraps is found whole.
readme_prose() {
	tr '\n' ' ' <"${BASH_SOURCE[0]%/*}/../../README.md" | tr -s ' '
}

# cell_spans CELL: each `span` of a table's CELL, a line each, without its
# backquotes; fails when there is none.
cell_spans() {
	local spans
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	spans=$(grep -oE '`[^`]+`' <<<"$1") || return 1
	tr -d '`' <<<"$spans"
}

# machine_read_only WRITABLE... -- COMMAND...: runs COMMAND with the
# machine's installed files (/usr, and the package databases under
# /var/lib) read-only, but for the folders WRITABLE, so that a document's
# install or uninstall line that misses the root it is meant for fails,
# and writes or removes nothing of the machine's. Needs root, as the
# suites that replay those lines do.
machine_read_only() {
	# shellcheck disable=SC2016 # for the namespace's shell
	unshare -m sh -c '
		for d in /usr /var/lib/dpkg /var/lib/rpm; do
			[ ! -d "$d" ] || { mount --bind "$d" "$d" && mount -o remount,bind,ro "$d"; } || exit 125
		done
		while [ "$1" != -- ]; do
			{ mount --bind "$1" "$1" && mount -o remount,bind,rw "$1"; } || exit 125
			shift
		done
		shift
		exec "$@"' sh "$@"
}
