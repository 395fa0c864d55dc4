# shellcheck shell=bash
# Shared by the documents' suites: the documents flattened, their messages
# and names, and the tool's images to compare with.

# shellcheck disable=SC2034 # for the suites that load this file
src=$BATS_TEST_DIRNAME/../..
# docs: the documents a reader copies from, as paths from $src.
# shellcheck disable=SC2034 # for the suites that load this file
docs=(README.md CONTRIBUTING.md bench/README.md CHANGELOG.md)

# readme_messages: each message of the README's status table, a line
# each, in the row's order: every span in backquotes of the row's second
# column, the lines of one message joined by \n ("`A` / `B`", as the usage
# text's two lines are shown).
readme_messages() {
	readme_states | cut -f 1
}

# readme_states: each message of the README's status table as
# readme_messages gives it, a tab, then its row's last cell, what the
# row says stands at the output's name after the run.
readme_states() {
	readme_entries | cut -f 1,2
}

# readme_conditions: the first message of each row of the README's status
# table, a tab, then its condition, the first cell, its backquotes
# dropped and its first letter small.
readme_conditions() {
	readme_entries | awk -F'\t' '$4 == 1' | cut -f 1,3
}

# readme_entries: each message of the README's status table as
# readme_messages gives it, then its row's state as readme_states gives
# it, its condition as readme_conditions gives it, and its place among
# the row's messages, apart by tabs.
readme_entries() {
	awk -F'|' '
		/^\| Condition \| Standard error \| `outfile` after \|$/ { on = 1; next }
		on && !/^\|/ { exit }
		on && $3 ~ /`/ {
			condition = $2
			gsub(/^ +| +$|`/, "", condition)
			condition = tolower(substr(condition, 1, 1)) substr(condition, 2)
			cell = $3
			state = $4
			gsub(/^ +| +$/, "", state)
			gsub(/` \/ `/, "\\n", cell)
			n = 0
			while (match(cell, /`[^`]*`/)) {
				print substr(cell, RSTART + 1, RLENGTH - 2) "\t" state "\t" condition "\t" ++n
				cell = substr(cell, RSTART + RLENGTH)
			}
		}' "$src/README.md"
}

# page_messages: each message the manual page's DIAGNOSTICS lists, as
# readme_messages gives them: a tag that the next tag (.TQ) continues as
# a second line when it is the usage text's, as an alternative otherwise.
page_messages() {
	page_states | cut -f 1
}

# page_states: each message as page_messages gives it, a tab, then what
# its entry says stands at the output's name after the run: each
# "outfile is ..." of its text, a word each (as it was, empty, gone), by
# commas.  What an entry says of infile is not the output's.
page_states() {
	page_entries | cut -f 1,2
}

# page_conditions: the first message of each entry of the manual page's
# DIAGNOSTICS, a tab, then the entry's first sentence as man(1) sets it,
# its first letter small and its full stop dropped.
page_conditions() {
	page_entries | awk -F'\t' '$4 == 1' | cut -f 1,3
}

# page_entries: each message of the manual page's DIAGNOSTICS as
# page_messages gives it, then its entry's state as page_states gives it,
# its condition as page_conditions gives it, its place among the entry's
# messages, and what the entry says the output's other names keep, if it
# says ("its other names, if any, keep ..."), apart by tabs.  An entry's
# transcripts are left out.
page_entries() {
	awk '
		# a line as man(1) sets it: a font macro its words, in one font
		# (B, I) apart, in two (BR, IR, ...) joined; no other macro
		function roff(line, macro, out, n, i, word) {
			if (line !~ /^\./) return line
			macro = line
			sub(/ .*/, "", macro)
			if (macro !~ /^\.([BI]|[BIR][BIR])$/ || macro == line) return ""
			line = substr(line, length(macro) + 2)
			out = ""
			n = 0
			while (sub(/^ +/, "", line) || line != "") {
				if (substr(line, 1, 1) == "\"") {
					i = index(substr(line, 2), "\"")
					word = substr(line, 2, i - 1)
					line = substr(line, i + 2)
				} else {
					i = index(line, " ")
					if (!i) i = length(line) + 1
					word = substr(line, 1, i - 1)
					line = substr(line, i)
				}
				out = out (n++ && length(macro) == 2 ? " " : "") word
			}
			return out
		}
		function flush(i, text, said, phrase, word, condition, others) {
			text = body
			gsub(/\\f[BIRP]|\\&/, "", text)
			gsub(/\\-/, "-", text)
			gsub(/ +/, " ", text)
			sub(/^ /, "", text)
			condition = text
			if (match(condition, /\.( |$)/))
				condition = substr(condition, 1, RSTART - 1)
			condition = tolower(substr(condition, 1, 1)) substr(condition, 2)
			gsub(/"/, "", text)
			others = ""
			if (match(text, /its other names, if any, (keep|show) [^,.;]+/)) {
				others = substr(text, RSTART, RLENGTH)
				sub(/^its other names, if any, (keep|show) /, "", others)
			}
			said = ""
			while (match(text, /outfile (is left|exists and is|is) [a-z]+( [a-z]+ [a-z]+)?/)) {
				phrase = substr(text, RSTART, RLENGTH)
				text = substr(text, RSTART + RLENGTH)
				sub(/^[a-z]+ (is left|exists and is|is) /, "", phrase)
				if (phrase ~ /^(as it was|untouched|whole)/)
					word = "as it was"
				else if (phrase ~ /^empty/)
					word = "empty"
				else if (phrase ~ /^(gone|removed)/)
					word = "gone"
				else
					word = "?" phrase
				said = said (said == "" ? "" : ",") word
			}
			for (i = 1; i <= n; i++)
				print message[i] "\t" said "\t" condition "\t" i "\t" others
			n = 0
			body = ""
		}
		/^\.SH / { if (on) flush(); on = $2 == "DIAGNOSTICS"; next }
		!on { next }
		/^\.EX$/ { example = 1; next }
		/^\.EE$/ { example = 0; next }
		example { next }
		/^\.TP$/ { if (n) flush(); body = ""; tag = 1; next }
		/^\.TQ$/ { tag = 1; next }
		tag && /^\.BI? / {
			line = $0
			sub(/^\.BI? /, "", line)
			# the italic word after the text: what the tool puts there
			word = ""
			if (match(line, /" [a-z]+$/)) {
				word = "<" substr(line, RSTART + 2) ">"
				line = substr(line, 1, RSTART)
			}
			gsub(/"/, "", line)
			line = line word
			if (n && message[n] == "Tailstamp")
				message[n] = message[n] "\\n" line
			else
				message[++n] = line
			tag = 0
			next
		}
		{ tag = 0; body = body " " roff($0) }
		END { if (on) flush() }' "$src/tool/tailstamp.1"
}

# source_messages: every message the tool's code can print, the same way:
# the fixed texts (their \n kept as written) and what perror() completes.
source_messages() {
	{
		grep -ho '"[^"]*\\n"' "$src"/tool/*.cpp "$src"/tool/*.h |
			sed 's/^"//; s/\\n"$//'
		# every call's failure the code words, wherever it is passed on
		# to perror() from
		grep -ho '"[a-z_0-9]*() failed"' "$src"/tool/*.cpp |
			sed 's/^"//; s/"$/: <reason>/'
		# a text the code writes a path after
		grep -ho '_prefix\[\] = "[^"]*"' "$src"/tool/*.cpp |
			sed 's/^[^"]*"//; s/"$/<path>/'
	} | sort -u
}

# signal_numbers NAME...: the numbers of the signals named (SIGHUP), a line
# each, "SIGRTMIN to SIGRTMAX" standing for the range.
signal_numbers() {
	local name n
	while [ $# -gt 0 ]; do
		name=${1#SIG}
		if [ "$name" = RTMIN ] && [ "${2:-}" = to ] && [ "${3:-}" = SIGRTMAX ]; then
			for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do
				echo "$n"
			done
			shift 3
			continue
		fi
		kill -l "$name" || return 1
		shift
	done
}

# presets KIND: the names of the presets of that kind (configure, build,
# test or workflow), a line each.
presets() {
	local list
	case $1 in
	configure) list=(cmake --list-presets) ;;
	build) list=(cmake --build --list-presets) ;;
	test) list=(ctest --list-presets) ;;
	workflow) list=(cmake --workflow --list-presets) ;;
	esac
	(cd "$src" && "${list[@]}") | sed -n 's/^  "\([^"]*\)".*/\1/p'
}

# backquoted: every `span` of the Markdown documents, a line each.
backquoted() {
	local d
	for d in "${docs[@]}"; do
		# outside the fenced blocks; a span may wrap onto the next line
		# shellcheck disable=SC2016 # the backquotes are Markdown's
		awk '/^ *```/ { fenced = !fenced; next } !fenced' "$src/$d" |
			tr '\n' ' ' | grep -oE '`[^`]+`' | tr -d '`'
	done
}

# slugs FILE: the anchors of FILE's headings, as a Markdown renderer makes
# them: lower case, spaces to dashes, other punctuation dropped.
slugs() {
	sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/ /-/g; s/[^a-z0-9_-]//g'
}

# in_words N: N, from 0 to 10, as the documents write it (four).
in_words() {
	local words=(none one two three four five six seven eight nine ten)
	[ -n "${words[$1]:-}" ] || fail "no word for $1" || return 1
	echo "${words[$1]}"
}

# preset_values KEY...: for each configure preset but the hidden ones, a
# line: its name, then each KEY's value (binaryDir, relative to the source
# folder, or a cache variable) as the preset or those it inherits set it,
# "-" where none does.
preset_values() {
	python3 - "$src/CMakePresets.json" "$@" <<-'PY'
		import json, sys
		configure = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
		def get(p, key):
		    value = p.get(key, p.get("cacheVariables", {}).get(key))
		    parents = p.get("inherits", [])
		    for parent in [parents] if isinstance(parents, str) else parents:
		        value = value if value is not None else get(configure[parent], key)
		    return value
		for name, p in configure.items():
		    if p.get("hidden"):
		        continue
		    values = []
		    for key in sys.argv[2:]:
		        value = get(p, key) or "-"
		        if key == "binaryDir":
		            value = value.replace("${sourceDir}/", "").replace("${presetName}", name)
		        values.append(value)
		    print(name, *values)
	PY
}

# preset_dirs: the build folder of every configure preset, from
# CMakePresets.json, relative to the source folder.
preset_dirs() {
	cat >dirs.cmake <<-'CMAKE'
		file(READ "${JSON}" json)
		string(JSON n LENGTH "${json}" configurePresets)
		math(EXPR last "${n} - 1")
		set(inherited "")
		foreach(i RANGE ${last})
		  string(JSON name GET "${json}" configurePresets ${i} name)
		  string(JSON dir ERROR_VARIABLE none GET "${json}" configurePresets ${i} binaryDir)
		  if(none)
		    string(JSON parent GET "${json}" configurePresets ${i} inherits)
		    set(dir "${dir_${parent}}")
		  endif()
		  set(dir_${name} "${dir}")
		  string(REPLACE "\${presetName}" "${name}" dir "${dir}")
		  string(REPLACE "\${sourceDir}/" "" dir "${dir}")
		  message("${dir}")
		endforeach()
	CMAKE
	cmake -DJSON="$src/CMakePresets.json" -P dirs.cmake 2>&1 | sort -u
}

# flat FILE: FILE's prose on one line, the manual page's markup dropped.
flat() {
	sed -e 's/^\.[A-Z][A-Z]* //; /^\.[A-Za-z]*$/d' -e 's/\\f[BIRP]//g; s/\\-/-/g; s/\\(<=/<=/g' \
		-e 's/`//g' "$1" | tr '\n' ' ' | tr -s ' '
}

# flat_documents: every document a user reads, each flattened to a line.
flat_documents() {
	local f
	for f in README.md CONTRIBUTING.md bench/README.md CHANGELOG.md tool/tailstamp.1; do
		flat "$src/$f"
		echo
	done
}

# page_transcripts DIR: each transcript of the manual page (an example
# whose first line is a "$ " command) as DIR/1, DIR/2 and so on, its
# markup undone as man(1) shows it; prints how many.
page_transcripts() {
	page_blocks "$1" transcripts
}

# page_examples DIR: each example of the manual page that is no
# transcript, the lines a user copies, as DIR/1, DIR/2 and so on, its
# markup undone; prints how many.
page_examples() {
	page_blocks "$1" examples
}

# page_blocks DIR transcripts|examples: the manual page's examples of
# that kind, for page_transcripts and page_examples.
page_blocks() {
	mkdir -p "$1" || return 1
	awk -v dir="$1" -v kind="$2" '
		/^\.EX$/ { inside = 1; first = 1; next }
		/^\.EE$/ { inside = 0; next }
		inside && first { first = 0; if (($0 ~ /^\$ /) != (kind == "transcripts")) inside = 0; else n++ }
		inside {
			gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\\(dq/, "\"")
			gsub(/\\&/, ""); gsub(/\\e/, "\\")
			print > (dir "/" n)
		}
		END { print n + 0 }' "$src/tool/tailstamp.1"
}

# replay_document DOC SETUP: each transcript of DOC (a path from $src),
# the example after a "<!-- transcript: NAME -->" line, replayed (replay)
# in a folder NAME of the test's own that the command SETUP NAME makes;
# fails where DOC has none, where a marker's name can't be read, or
# where a block shows a "$ " prompt with no transcript marker: a reader
# takes it for a run, and nothing would replay it.
replay_document() {
	local name unmarked
	unmarked=$(awk '
		{ line = $0; sub(/^ +/, "", line) }
		inside && line ~ /^```/ { inside = 0; next }
		inside && first { first = 0; if (line ~ /^\$ / && mark !~ /^<!-- transcript: /) print NR ": " line }
		inside { next }
		line ~ /^```/ { inside = 1; first = 1; next }
		line != "" { mark = line }' "$src/$1")
	[ -z "$unmarked" ] || fail "$1: a run shown outside a transcript: $unmarked" || return 1
	grep -oE '^ *<!-- transcript: [a-z0-9-]+ -->$' "$src/$1" |
		sed 's/.*transcript: //; s/ -->$//' >"$BATS_TEST_TMPDIR/names" || :
	[ -s "$BATS_TEST_TMPDIR/names" ] || fail "$1 has no transcript" || return 1
	[ "$(wc -l <"$BATS_TEST_TMPDIR/names")" = "$(grep -c 'transcript:' "$src/$1")" ] ||
		fail "$1: a transcript marker not of the form <!-- transcript: name -->" || return 1
	while read -r name; do
		readme transcript "$name" "$1" >"$BATS_TEST_TMPDIR/$name.shown" ||
			fail "no transcript $name in $1" || return 1
		cd "$BATS_TEST_TMPDIR" && "$2" "$name" && cd "$BATS_TEST_TMPDIR/$name" || return 1
		replay "../$name.shown" || fail "in $1's transcript $name" || return 1
	done <"$BATS_TEST_TMPDIR/names"
	cd "$BATS_TEST_TMPDIR" || return 1
}

# replay SHOWN: the transcript SHOWN replayed in the current folder, the
# build under test's folder for "build": each "$ " line run by bash in
# turn, in the folder the one before left, standard error with standard
# output compared with the lines after it.  Fails at the first that
# differs, saying what it printed.  Its own files are kept elsewhere, so
# that a command listing its folder sees only what the transcript made.
# Its commands share one mount namespace, where a mount one makes stays
# for the next and the machine's installed files are read-only.
replay() {
	local i dir work path holder ns failed=
	work=$(mktemp -d "$BATS_TEST_TMPDIR/replay.XXXXXX") || return 1
	grep -q '^\$ ' "$1" || fail "$1: no command" || return 1
	awk -v dir="$work" '
		/^\$ / { n++; print substr($0, 3) > (dir "/cmd" n); printf "" > (dir "/want" n); next }
		n { print > (dir "/want" n) }' "$1"
	dir=$PWD
	# the PATH a user's shell has: bats puts its own folder first
	path=:$PATH:
	path=${path//":$BATS_LIBEXEC:"/:}
	path=${path#:} path=${path%:}
	# the namespace is held by a process that says its pid once the
	# namespace is made, then sleeps; a command enters it with that
	# process's root and folder too: in a chroot, the namespace's own
	# root is the machine's
	# shellcheck disable=SC2016 # for the namespace's shell
	machine_read_only "$BATS_TEST_TMPDIR" "$BUILD_DIR" -- \
		sh -c 'echo $$ >"$0.new" && mv "$0.new" "$0" && exec sleep infinity' "$work/ns" \
		</dev/null >/dev/null 2>&1 &
	holder=$!
	# shellcheck disable=SC2016 # poll evaluates it
	poll '[ -s "$work/ns" ] || ! kill -0 "$holder" 2>/dev/null' || :
	if [ ! -s "$work/ns" ]; then
		kill "$holder" 2>/dev/null
		fail "no namespace for the transcript"
		return 1
	fi
	ns=$(cat "$work/ns")
	for ((i = 1; i <= $(grep -c '^\$ ' "$1"); i++)); do
		{
			printf 'cd "%s" || exit 1\n' "$dir"
			sed -E "s#(^| )build([/ ]|\$)#\\1$BUILD_DIR\\2#g" "$work/cmd$i"
			# shellcheck disable=SC2016 # for the script's shell
			echo 'pwd >"$LEFT_IN"'
		} >"$work/script"
		PATH=$path LEFT_IN=$work/left nsenter -t "$ns" -m -r -w bash "$work/script" >"$work/got" 2>&1 </dev/null || :
		[ ! -s "$work/left" ] || dir=$(cat "$work/left")
		rm -f "$work/left"
		cmp -s "$work/got" "$work/want$i" || {
			failed=$i
			break
		}
	done
	kill "$ns" 2>/dev/null || :
	wait "$holder" 2>/dev/null || :
	[ -z "$failed" ] || fail "$(cat "$work/cmd$failed")" "printed: $(cat "$work/got")" \
		"shows: $(cat "$work/want$failed")"
}

# image_of LEN NUMBER: writes a LEN-byte payload of 0xff bytes to p and
# its image to img, and prints the image's length.
image_of() {
	head -c "$1" /dev/zero | tr '\0' '\377' >p || return 1
	"$TAILSTAMP" p img "$2" || return 1
	stat -c %s img
}

# calc EXPR L P N: EXPR, a formula as the documents write it (mod,
# floor()), worked out for those values.
calc() {
	local e=$1
	e=${e//mod/%}
	e=${e//floor(/(}
	e=${e//−/-}
	# shellcheck disable=SC2034 # the formula names them
	L=$2 P=$3 N=$4
	echo $((e))
}
