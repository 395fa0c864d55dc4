#!/usr/bin/env bats
# The figures and formulas the documents give, held to the tool and the
# build: the layout's formulas, byte values, lengths and bounds, the
# 32-bit bound, the version and date, the manual page's examples and table
# of numbers, the benchmark's and the long test's figures, the write
# limit, the function's SIZE range and target names.
#
# src and docs come from documents.bash, which shellcheck is not shown.
# shellcheck disable=SC2154

load ../helpers
load documents

@test "the layout's formulas and bounds in the README and the manual page are the tool's" {
	# the README's diagram and formulas, the manual page's table and text
	readme_block=$(awk '/^## The image format/ { on = 1 } on && /^```$/ { if (in_) exit; in_ = 1; next } in_' "$src/README.md")
	p_rule=$(sed -n 's/^P = \(.*[^ ]\)  .*/\1/p' <<<"$readme_block")
	n_rules=$(sed -n 's/^N = \(.*[^ ]\)  .*/\1/p' <<<"$readme_block")
	bounds=$(sed -n 's/^offset \(.*\)/\1/p' <<<"$readme_block")
	page=$(flat "$src/tool/tailstamp.1")
	page_rules=$(grep -oE 'where P = [^.]*\.' <<<"$page" | sed 's/^where //; s/\.$//')
	[ -n "$p_rule" ] && [ -n "$n_rules" ] && [ -n "$bounds" ] && [ -n "$page_rules" ] ||
		fail "no formulas: $p_rule; $n_rules; $bounds; $page_rules"
	# the first table, the layout's
	table=$(awk '/^\.TS$/ { on = 1; next } /^\.TE$/ { exit } on && /\t/' "$src/tool/tailstamp.1" |
		sed 's/\\-/-/g' | tail -n +2)
	[ "$(wc -l <<<"$table")" -eq 4 ] || fail "the page's table: $table"
	read -r lo hi < <(grep -oE '[0-9]+ <= P <= [0-9]+' <<<"$readme_block" | sed 's/ <= P <= / /')
	read -r plo phi < <(grep -oE '[0-9]+ <= P <= [0-9]+' <<<"$page" | sed 's/ <= P <= / /')
	least=$(grep -oE 'at least [0-9]+' <<<"$readme_block" | grep -oE '[0-9]+')
	min_p=99 max_p=0
	for ((l = 0; l < 48; l++)); do
		n=$(image_of "$l" 1) || return 1
		p=$((n - 16 - l))
		[ "$p" -lt "$min_p" ] && min_p=$p
		[ "$p" -gt "$max_p" ] && max_p=$p
		[ "$(calc "$p_rule" "$l" 0 0)" -eq "$p" ] || fail "L=$l: P = $p_rule" || return 1
		IFS='=' read -ra sides <<<"$n_rules"
		for side in "${sides[@]}"; do
			[ "$(calc "$side" "$l" "$p" 0)" -eq "$n" ] ||
				fail "L=$l: N = $side, the tool gives $n" || return 1
		done
		while read -r _ rule; do
			rule=${rule#= }
			[ "$(calc "${rule%% and *}" "$l" "$p" "$n")" -eq "$p" ] ||
				fail "page: L=$l: P = $rule" || return 1
		done <<<"P $page_rules"
		n_page=${page_rules#* and N = }
		[ "$(calc "$n_page" "$l" "$p" "$n")" -eq "$n" ] ||
			fail "page: L=$l: N = $n_page" || return 1
		# the diagram's boundaries: payload, pad, trailer's zeros, size
		want="0 $l $((n - 16)) $((n - 4)) $n"
		got=
		for b in $bounds; do got+="$(calc "$b" "$l" "$p" "$n") "; done
		[ "${got% }" = "$want" ] || fail "L=$l: diagram $bounds gives $got" ||
			return 1
		# the page's table: offsets and lengths that tile the image
		at=0
		while IFS=$'\t' read -r offset length _; do
			[ "$(calc "$offset" "$l" "$p" "$n")" -eq "$at" ] ||
				fail "page table, L=$l: $offset is not $at" || return 1
			at=$((at + $(calc "$length" "$l" "$p" "$n")))
		done <<<"$table"
		[ "$at" -eq "$n" ] || fail "page table, L=$l: ends at $at, not $n" || return 1
		[ $((n % 16)) -eq 0 ] && [ "$n" -ge "$least" ] ||
			fail "L=$l: $n is not a multiple of 16 of at least $least" || return 1
	done
	[ "$lo $hi" = "$min_p $max_p" ] || fail "README: $lo <= P <= $hi, the tool: $min_p to $max_p"
	[ "$plo $phi" = "$min_p $max_p" ] || fail "page: $plo <= P <= $phi"
	[ "$least" -eq "$(image_of 0 1)" ] || fail "at least $least"
	# and every other document's least image, as a multiple of 16
	flat_documents | grep -oE 'multiple of 16,? and at least [0-9]+' | grep -oE '[0-9]+$' | sort -u >leasts
	[ -s leasts ] || fail "no document gives the least image" || return 1
	[ "$(cat leasts)" = "$least" ] || fail "the documents give the least image as $(cat leasts)" || return 1
	grep -qF "an empty payload gives $(image_of 0 1) bytes" <<<"$page" ||
		fail "the page's empty payload"
}

# The layout's figures wherever a document's prose gives them: the size
# field's bits, found as the least power of two the tool stores as 0, and
# its bytes; the multiple every image's length is, found as what the
# lengths share, and the zeros of a trailer of that length before the
# field; and what a payload of a given length gains.
@test "the field's bits, the images' multiple and a payload's gain, in every document, are the tool's" {
	# 2^1 to 2^64, past what the shell's own arithmetic holds
	python3 -c 'for k in range(1, 65): print(k, 2**k)' >powers || return 1
	bits=0
	while read -r k power; do
		"$TAILSTAMP" /dev/null img "$power" || return 1
		if [ "$(tail -c 4 img | od -An -tx1)" = " 00 00 00 00" ]; then
			bits=$k
			break
		fi
	done <powers
	[ "$bits" -gt 0 ] || fail "no power of two up to 2^64 stored as 0" || return 1
	multiple=0
	for ((l = 0; l < 48; l++)); do
		n=$(image_of "$l" 1) || return 1
		while ((n != 0)); do
			((r = multiple % n, multiple = n, n = r)) || true
		done
	done
	flat_documents >flat || return 1
	grep -oE "(low|trailer.s|field.s) [0-9]+ bits" flat | grep -oE '[0-9]+' | sort -u >said_bits
	[ "$(cat said_bits)" = "$bits" ] || fail "the documents give $(tr '\n' ' ' <said_bits)bits, the tool stores $bits" ||
		return 1
	grep -oE "multiple of [0-9]+" flat | grep -oE '[0-9]+$' | sort -u >said_multiples
	[ "$(cat said_multiples)" = "$multiple" ] ||
		fail "the documents give multiples of $(tr '\n' ' ' <said_multiples)the tool's are of $multiple" || return 1
	# the field's bytes, and the zeros before it in a trailer of one such
	# multiple, wherever they are given in words or figures
	field=$(in_words $((bits / 8))) || return 1
	grep -oE "last [a-z0-9]+ bytes" flat | sort -u >said_fields
	[ "$(cat said_fields)" = "last $field bytes" ] ||
		fail "the documents give the $(tr '\n' ' ' <said_fields)the field is $field bytes" || return 1
	grep -oE "trailer: [0-9]+|trailer.s [0-9]+ zero bytes" flat | grep -oE '[0-9]+' | sort -u >said_zeros
	[ "$(cat said_zeros)" = $((multiple - bits / 8)) ] ||
		fail "the documents give $(tr '\n' ' ' <said_zeros)zeros in the trailer, not $((multiple - bits / 8))" || return 1
	grep -oE "of [0-9]+ bytes gains [0-9]+ zero bytes" flat | sed -E 's/[^0-9]+/ /g' >gains
	[ -s gains ] || fail "no document gives what a payload gains" || return 1
	while read -r l gain; do
		n=$(image_of "$l" 1) || return 1
		[ $((n - l - 16)) -eq "$gain" ] || fail "$l bytes gain $((n - l - 16)), not $gain" || return 1
	done <gains
	# and the manual page's section, wherever a document names the page
	section=$(sed -n 's/^\.TH TAILSTAMP \([0-9]\) .*/\1/p' "$src/tool/tailstamp.1")
	[ -n "$section" ] || fail "no .TH in the manual page" || return 1
	grep -oE 'tailstamp\([0-9]\)' flat | sort -u >pages
	[ "$(cat pages)" = "tailstamp($section)" ] || fail "the documents name $(cat pages), the page is $section" ||
		return 1
}

@test "the byte values the documents give for a number are what the tool stores" {
	# the prose of both, with each pattern's number and four bytes (the
	# README's transcript of sizes is replayed by readme.bats)
	{
		flat "$src/README.md" | grep -oE '(-?[0-9]+|2\^32) (as|is) [0-9a-f]{2}( [0-9a-f]{2}){3}' |
			sed -E 's/^([^ ]*) (as|is) /\1|/'
		flat "$src/README.md" | grep -oE 'size [0-9]+ gives [^.]{0,60}then [0-9a-f]{2}( [0-9a-f]{2}){3}' |
			sed -E 's/^size ([0-9]+) .* then /\1|/'
		# the manual page's table of numbers and the bytes each gives,
		# quotes around an operand's own blanks
		awk -F'\t' '/^\.TS$/ { on = 1; next } /^\.TE$/ { on = 0 }
			on && $2 ~ /^[0-9a-f][0-9a-f] [0-9a-f][0-9a-f] [0-9a-f][0-9a-f] [0-9a-f][0-9a-f]$/ { print $1 "|" $2 }' "$src/tool/tailstamp.1" |
			sed 's/\\(dq//g; s/\\-/-/g'
	} >values
	[ "$(wc -l <values)" -ge 10 ] || fail "too few values: $(cat values)"
	while IFS='|' read -r number bytes; do
		[ "$number" != '2^32' ] || number=4294967296
		"$TAILSTAMP" /dev/null img "$number" || return 1
		[ "$(tail -c 4 img | od -An -tx1 | sed 's/^ //')" = "$bytes" ] ||
			fail "$number is stored as $(tail -c 4 img | od -An -tx1), not $bytes" ||
			return 1
	done <values
}

@test "the lengths the README gives for its examples are the images' own" {
	readme=$(flat "$src/README.md")
	# the N-byte image of an example's L-byte payload, P bytes of padding
	grep -oE 'the [0-9]+-byte image:? \(?the [0-9]+ payload bytes, [0-9]+ (zero )?bytes of padding, the trailer.s [0-9]+ zero bytes' \
		<<<"$readme" | sed -E 's/[^0-9]+/ /g' >sentences
	[ "$(wc -l <sentences)" -eq 2 ] || fail "sentences: $(cat sentences)"
	# the payloads of the quick start and the first run, in that order
	for ex in quick-start first-run; do
		readme example "$ex" | grep -o "printf '[^']*'" | head -n 1
	done >payloads
	paste -d' ' sentences payloads >rows
	while read -r n l p trailer printf_payload; do
		printf_payload=${printf_payload#printf }
		eval "printf $printf_payload" >payload
		[ "$(stat -c %s payload)" -eq "$l" ] || fail "$l payload bytes: $printf_payload" ||
			return 1
		[ "$(image_of "$l" 1)" -eq "$n" ] || fail "$l bytes give $(image_of "$l" 1), not $n" ||
			return 1
		[ $((n - l - 16)) -eq "$p" ] && [ "$trailer" -eq 12 ] ||
			fail "padding $p, trailer $trailer for $l bytes" || return 1
	done <rows
	# the worked example: an L-byte payload and a number give N bytes,
	# then zeros up to the field
	read -r l number n zeros < <(grep -oE 'A [0-9]+-byte payload with size [0-9]+ gives [0-9]+ bytes: the payload, [0-9]+ zero bytes' <<<"$readme" |
		sed -E 's/[^0-9]+/ /g')
	readme example worked | grep -q "head -c $l " || fail "the worked example's payload isn't $l bytes"
	readme example worked | grep -q " image.bin $number\$" || fail "its number isn't $number"
	[ "$(image_of "$l" "$number")" -eq "$n" ] && [ $((n - l - 4)) -eq "$zeros" ] ||
		fail "$l bytes: $n and $zeros zeros"
	# what a reader checks: the bytes before the field that are always zero
	read -r zero trailer < <(grep -oE 'the [0-9]+ bytes before the size field are zero \(the trailer.s [0-9]+' <<<"$readme" |
		sed -E 's/[^0-9]+/ /g')
	least=99
	for ((l = 0; l < 48; l++)); do
		image_of "$l" 1 >/dev/null || return 1
		z=$(od -An -v -tx1 img | tr -s ' \n' '\n' | grep . | head -n -4 | tac |
			awk '$1 != "00" { exit } { n++ } END { print n + 0 }')
		[ "$z" -lt "$least" ] && least=$z
	done
	[ "$least" -eq "$zero" ] || fail "at least $least zeros before the field, not $zero"
	[ "$trailer" -eq 12 ] || fail "the trailer's $trailer"
}

@test "the 32-bit host's largest image is what the layout and the host's largest block give" {
	# the largest block a 32-bit glibc gives, from the 32-bit compiler
	max=$(i686-linux-gnu-g++ -dM -E -x c++ /dev/null | sed -n 's/^#define __PTRDIFF_MAX__ //p')
	max=$((max))
	[ "$max" -gt 0 ] || fail "no PTRDIFF_MAX"
	# the largest payload whose image fits, by the README's length rule,
	# which the test above holds to the tool
	rule=$(awk '/^N = / { sub(/^N = /, ""); sub(/  .*/, ""); print; exit }' "$src/README.md")
	rule=${rule##*= }
	l=$(((max / 16 - 2) * 16 + 15))
	n=$(calc "$rule" "$l" 0 0)
	[ "$n" -le "$max" ] && [ "$(calc "$rule" $((l + 1)) 0 0)" -gt "$max" ] ||
		fail "$l is not the largest payload for $max by $rule"
	less=$(((max + 1) - n))
	page=$(flat "$src/tool/tailstamp.1")
	grep -qF "a payload of up to $l bytes from a file" <<<"$page" || fail "the manual page: not $l"
	[ $((max + 1)) -eq $((2 * 1024 * 1024 * 1024)) ] || fail "not 2 GiB: $max"
	# wherever a document gives it
	flat_documents | grep -oE 'largest image (is )?2 GiB less [0-9]+ bytes' |
		grep -oE '[0-9]+ bytes' | sort -u >said
	[ "$(cat said)" = "$less bytes" ] || fail "the documents give $(cat said), not $less" ||
		return 1
	# the largest block itself, wherever a document gives it
	for f in README.md CONTRIBUTING.md CHANGELOG.md tool/tailstamp.1; do
		flat "$src/$f" | grep -oE '[0-9]+ GiB on a 32-bit host|on a 32-bit host, [0-9]+ GiB|no block over [0-9]+ GiB' |
			grep -oE '[0-9]+ GiB' | sed "s|^|$f |"
	done >blocks
	[ -s blocks ] || fail "no document gives the largest block" || return 1
	while read -r f said; do
		[ "$said" = "$(((max + 1) / 1024 / 1024 / 1024)) GiB" ] ||
			fail "$f gives a 32-bit host's largest block as $said" || return 1
	done <blocks
}

@test "the manual page and the changelog carry the project's version and the date of its last change" {
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -n "$version" ] || fail "no version"
	read -r heading date < <(sed -n 's/^## \([^ ]*\) (\([0-9-]*\))$/\1 \2/p' "$src/CHANGELOG.md" | head -n 1)
	[ "$heading" = "$version" ] || fail "CHANGELOG's first is $heading"
	grep -qx ".TH TAILSTAMP 1 $date \"tailstamp $version\" \"User Commands\"" \
		"$src/tool/tailstamp.1" || fail "page: $(grep '^\.TH' "$src/tool/tailstamp.1")"
	# the release is dated by its last change: no commit is newer
	last=$(git -C "$src" log -1 --format=%cs) || fail "no git log" || return 1
	[[ ! "$last" > "$date" ]] || fail "CHANGELOG's $version is dated $date, changed since, on $last"
}

@test "the manual page's examples run as shown, and the pages it names exist" {
	on_path
	# the examples that are recipes; the transcripts are replayed by
	# messages.bats
	# (and the text before each, from the example or transcript before it)
	awk '/^\.EX$/ { on = 1; first = 1; next } /^\.EE$/ { on = 0; lead = ""; next }
		on && first { first = 0; if (/^\$ /) on = 0; else { n++; printf "%s", lead > ("lead" n) } }
		on { print > ("example" n) }
		!on { lead = lead $0 "\n" }' "$src/tool/tailstamp.1"
	[ -f example3 ] || fail "fewer than three examples"
	for f in example*; do sed -i 's/\\-/-/g' "$f"; done
	head -c 100000 /dev/urandom >vmlinux
	sh -e example1 || fail "the first: $(cat example1)"
	[ "$(sh -e example3 | tr -d ' ')" = 100000 ] || fail "read back: $(sh example3)"
	mv image.bin first.bin
	# the second in the shell its lead names, and not in the one it
	# says lacks what it uses
	read -r shell lacking < <(tr '\n' ' ' <lead2 |
		sed -n 's/.* in \.BR \([a-z]*\) (1), as process substitution is not in \.BR \([a-z]*\) (1).*/\1 \2/p') || :
	[ -n "$lacking" ] || fail "the second example's lead names no shell: $(cat lead2)" || return 1
	"$shell" -e example2 || fail "the second, in $shell"
	cmp image.bin first.bin || fail "the two examples differ"
	! "$lacking" example2 2>/dev/null || fail "the second runs in $lacking" || return 1
	# the size of the file a symbolic link names
	mv vmlinux kernel && ln -s kernel vmlinux && rm image.bin vmlinux.gz || return 1
	sh -e example1 && [ "$(sh -e example3 | tr -d ' ')" = 100000 ] ||
		fail "the first, through a symbolic link: $(sh example3)" || return 1
	# a missing file, and one the trailer can't hold, the least past the
	# examples' bound, which the page gives in GiB, stop both with no image
	bound=$(grep -oE -- '-le [0-9]+' example1 | grep -oE '[0-9]+$')
	[ -n "$bound" ] || fail "no bound in the first example" || return 1
	past=$((bound + 1))
	flat "$src/tool/tailstamp.1" | grep -qF "and one of $((past >> 30)) GiB or more instead of stamping its low 32 bits" ||
		fail "the page should give $((past >> 30)) GiB as the least size past the bound" || return 1
	for kernel in missing "$past"; do
		rm -f vmlinux image.bin vmlinux.gz
		[ "$kernel" = missing ] || truncate -s "$kernel" vmlinux || return 1
		! sh -e example1 2>/dev/null && ! "$shell" -e example2 2>/dev/null && [ ! -e image.bin ] ||
			fail "a $kernel vmlinux gave an image" || return 1
	done
	# each man command a document gives finds its page, the installed one
	# in an install of this build, the checkout's from the checkout
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	for f in "${docs[@]}"; do tr '\n' ' ' <"$src/$f" | tr -s ' ' | grep -oE '`man [^`]*`' | tr -d '`'; done |
		sort -u >man_lines
	[ -s man_lines ] || fail "no man command in the documents" || return 1
	while read -r _ args; do
		# shellcheck disable=SC2086 # the command's own words
		(cd "$src" && MANPATH=$OLDPWD/stage/share/man man -w $args) >/dev/null 2>&1 ||
			fail "man $args finds no page" || return 1
	done <man_lines
	# the other pages it names, and those SEE ALSO gives: each one the
	# page names or runs before
	grep -oE '^\.BR [a-z0-9_]+ \([0-9]\)' "$src/tool/tailstamp.1" | sort -u >refs
	[ "$(wc -l <refs)" -gt 4 ] || fail "refs: $(cat refs)"
	sed '/^\.SH SEE ALSO$/,$d' "$src/tool/tailstamp.1" >before
	sed -n '/^\.SH SEE ALSO$/,$p' "$src/tool/tailstamp.1" | sed -n 's/^\.BR \([a-z0-9_]*\) .*/\1/p' >also
	[ -s also ] || fail "no SEE ALSO" || return 1
	while read -r name; do
		grep -qE "^\.BR $name \(|^$name |[ (]$name |\| *$name " before ||
			fail "SEE ALSO gives $name, which the page neither names nor runs" || return 1
	done <also
	while read -r _ name section; do
		section=${section//[()]/}
		man -w "$section" "$name" >/dev/null 2>&1 ||
			fail "no page $name($section)" || return 1
	done <refs
	# and each section of the page a document names, or the page itself
	# refers to, one of its headings
	sed -n 's/^\.SH //p' "$src/tool/tailstamp.1" >headings
	{
		flat_documents | grep -oE "manual page.s [A-Z]{3,}( [A-Z]{3,})*" | sed 's/^manual page.s //'
		flat "$src/tool/tailstamp.1" | grep -oE "[Ss]ee [A-Z]{3,}( [A-Z]{3,})*" | sed 's/^[Ss]ee //'
	} | sort -u >named
	[ -s named ] || fail "no document names a section of the page" || return 1
	while read -r heading; do
		grep -qxF "$heading" headings || fail "the page has no section $heading" || return 1
	done <named
}

@test "the benchmark's README gives the sizes, rounds and columns bench/run.sh uses, and the README its results" {
	run_sh=$src/bench/run.sh
	bench=$(flat "$src/bench/README.md")
	# the full run's sizes and rounds: the first list in run.sh
	sizes=$(grep -m1 '^sizes=(' "$run_sh" | grep -oE '"[^"]*"' | tr -d '"')
	labels=$(cut -d'|' -f1 <<<"$sizes" | paste -sd'|' | sed 's/|\([^|]*\)$/ and \1/; s/|/, /g')
	rounds=$(cut -d'|' -f3 <<<"$sizes" | paste -sd'|' | sed 's/|\([^|]*\)$/ and \1/; s/|/, /g')
	grep -qF "random payloads of $labels ($rounds rounds)" <<<"$bench" ||
		fail "not: payloads of $labels ($rounds rounds)"
	pipe_size=$(sed -n 's/^pipe_size=//p' "$run_sh" | head -n 1)
	pipe_rounds=$(sed -n 's/^pipe_rounds=//p' "$run_sh" | head -n 1)
	grep -qF "a $((pipe_size / 1048576)) MiB pipe as the input" <<<"$bench" ||
		fail "not a $((pipe_size / 1048576)) MiB pipe"
	grep -qF "$pipe_rounds rounds; the time includes" <<<"$bench" ||
		fail "not $pipe_rounds rounds for the pipe"
	# the builds it names are those the scripts use
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	grep -oE '`build/[a-z0-9_-]+' "$src/bench/README.md" | tr -d '`' | sort -u >builds
	[ -s builds ] || fail "the benchmark's README names no build" || return 1
	while read -r build; do
		grep -qF -e "$build" "$src"/bench/*.sh || fail "no bench script uses $build" || return 1
	done <builds
	# the limit's allowance for the program
	allowance=$(grep -oE '\+ [0-9]+ \)\)' "$run_sh" | sort -u | grep -oE '[0-9]+')
	[ "$(wc -l <<<"$allowance")" -eq 1 ] || fail "allowances: $allowance"
	grep -qF "plus $((allowance / 1024)) MiB for the program" <<<"$bench" ||
		fail "not $((allowance / 1024)) MiB"
	[ "$(grep -oE 'plus [0-9]+ MiB' <<<"$bench" | sort -u)" = "plus $((allowance / 1024)) MiB" ] ||
		fail "an allowance other than $((allowance / 1024)) MiB" || return 1
	# What the largest size needs: the input and each command's output
	# at once, in each place, and the memory of one image besides.
	commands=$(grep -m1 '^times=' "$run_sh" | grep -oE '[a-z]+ ms' | wc -l)
	said=$(in_words "$commands") || return 1
	grep -qF "times $said commands" <<<"$bench" ||
		fail "not $said commands" || return 1
	largest=$(cut -d'|' -f1 <<<"$sizes" | tail -n 1)
	[[ $largest = *" GiB" ]] || fail "the largest size: $largest" || return 1
	room=$(((commands + 1) * ${largest% GiB}))
	grep -qF "The $largest rows need about $room GiB free in /dev/shm, which is memory, and $room GiB on the disk under build/" <<<"$bench" ||
		fail "not $room GiB for the $largest rows" || return 1
	grep -qF "and about $largest of memory more" <<<"$bench" ||
		fail "not $largest of memory more" || return 1
	# the tables: run.sh's headers, and a row for each place and size
	for table in times memory; do
		header=$(sed -n "s/^$table=\"\\(.*\\)\$/\\1/p" "$run_sh")
		grep -qxF -e "$header" "$src/bench/README.md" || fail "no table headed $header" ||
			return 1
		sed 's/^| //; s/ |$//; s/ | /\n/g' <<<"$header" >"$table.columns"
		markdown_table bench/README.md "$header" | cut -f1,2 | tr '\t' '|' >"$table.rows"
		for where in tmpfs disk; do
			cut -d'|' -f1 <<<"$sizes" | sed "s/^/$where|/"
		done >want.rows
		echo "tmpfs|pipe $((pipe_size / 1048576)) MiB" >>want.rows
		diff want.rows "$table.rows" || fail "$table's rows differ" || return 1
	done
	# the columns the list under "The columns" explains: each of the
	# tables', each once
	sed -n '/^## The columns$/,/^## /p' "$src/bench/README.md" | grep -oE '^- \*\*[^*]+\*\*' |
		sed 's/^- \*\*//; s/\*\*$//; s/, /\n/g' | sort >explained
	[ -s explained ] || fail "the benchmark's README explains no column" || return 1
	cat times.columns memory.columns | grep -vxE 'where|size' | sort >columns
	diff columns explained || fail "the tables' columns (<), those explained (>)" || return 1
	# The README's summary, worked out from the tables: the tool's ratio to
	# cp up to 1 MiB and from 64 MiB on, in the column the README names,
	# and its largest memory.
	column=$(grep -oE "the tables' [^)]* column" <<<"$(flat "$src/README.md")" | sed "s/^the tables' //; s/ column\$//")
	[ -n "$column" ] || fail "the README names no column of the tables" || return 1
	at=$(grep -nxF -e "$column" times.columns | cut -d: -f1)
	[ -n "$at" ] || fail "the times table has no column $column" || return 1
	ratios=$(markdown_table bench/README.md '| where | size | cp ms' | awk -F'\t' -v at="$at" '{ gsub(/ /, "", $2); print $2, $at }')
	small=$(awk '$1 == "0B" || $1 == "1MiB" { print $2 }' <<<"$ratios" | sort -g)
	large=$(awk '$1 != "0B" && $1 != "1MiB" { print $2 }' <<<"$ratios" | sort -g)
	markdown_table bench/README.md '| where | size | tailstamp MiB' >memory.cells ||
		fail "no memory table in bench/README" || return 1
	most=$(cut -f3 memory.cells | sort -g | tail -n 1)
	summary=$(printf 'Up to 1 MiB the tool took %.2f to %.2f of cp'\''s time; from 64 MiB on, %.2f to %.2f times' \
		"$(head -n 1 <<<"$small")" "$(tail -n 1 <<<"$small")" \
		"$(head -n 1 <<<"$large")" "$(tail -n 1 <<<"$large")")
	readme=$(flat "$src/README.md")
	grep -qF "$summary" <<<"$readme" || fail "the README should say: $summary"
	grep -qF "at most $most MiB" <<<"$readme" || fail "the README should say: at most $most MiB"
	# and the payload of the run that took it
	took=$(awk -F'\t' -v most="$most" '$3 == most { print $2; exit }' memory.cells)
	grep -qF "at most $most MiB in those runs (a $took payload)" <<<"$readme" ||
		fail "the README should say: at most $most MiB in those runs (a $took payload)" || return 1
	# the whole image held, as each row's memory is its payload's at least
	awk -F'\t' '{
			n = $2; sub(/^pipe /, "", n); split(n, w, " ")
			mib = w[1] * (w[2] == "GiB" ? 1024 : w[2] == "MiB" ? 1 : 1 / 1048576)
			if ($3 + 0 < mib) print $2 ": " $3 " MiB" }' memory.cells >short
	[ ! -s short ] || fail "a run held less than its payload: $(cat short)" || return 1
	grep -qF "It holds the whole image in memory, at most $most MiB" <<<"$readme" ||
		fail "the README should say: It holds the whole image in memory" || return 1
	grep -qF "the whole image is held in memory" <<<"$bench" ||
		fail "the benchmark's README should say: the whole image is held in memory" || return 1
	# and what cp needs beside it: its largest memory, in whole MiB
	cp_needs=$(cut -f5 memory.cells | sort -g | tail -n 1 | awk '{ printf "%.0f", $1 }')
	grep -qF "where cp needs about $cp_needs MiB" <<<"$readme" ||
		fail "the README should say: where cp needs about $cp_needs MiB" || return 1
	# the commands it times, as run.sh's tools() gives them: the binary
	# it builds, the input in, the output out
	# shellcheck disable=SC2016 # run.sh's variables
	sed -n '/^tools() {/,/^}/p' "$run_sh" | grep -oE '"[a-z]+=[^"]*"' | tr -d '"' |
		sed -E 's#\$ts#build/bench/tailstamp#; s#\$py#/usr/bin/python3#; s#\$top/##; s#\$2#in#; s#\$1/out\.[a-z]+#out#; s#=# #' >tools
	[ "$(wc -l <tools)" -eq "$commands" ] || fail "run.sh's tools: $(cat tools)" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	markdown_table bench/README.md '| name | command |' >commands.rows || fail "no table of commands" || return 1
	awk -F'\t' '{ match($2, /`[^`]*`/); print $1 " " substr($2, RSTART + 1, RLENGTH - 2) }' commands.rows >table_commands
	diff tools table_commands || fail "bench/README's commands (>) are not run.sh's (<)" || return 1
	# and what a row says its command uses, each span after the command,
	# is in the script it runs, or in run.sh, which runs it
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	cut -f2 commands.rows | while IFS= read -r cell; do
		script=$(grep -oE 'bench/[a-z]+\.[a-z]+' <<<"$cell" | head -n 1)
		[ -n "$script" ] || continue
		grep -oE '`[^`]*`' <<<"$cell" | tail -n +2 | tr -d '`' | while IFS= read -r used; do
			grep -qwF -e "$used" "$src/$script" "$run_sh" || fail "$script uses no $used" || return 1
		done || return 1
	done || return 1
	# tmpfs, where run.sh puts it
	shm=$(sed -n 's/^shm=\(\/[a-z]*\/[a-z]*\)\/.*/\1/p' "$run_sh")
	[ -n "$shm" ] && grep -qF "in two places, tmpfs ($shm) and disk" <<<"$bench" ||
		fail "bench/README should give tmpfs as $shm" || return 1
	# the build it times, by the bench preset's build type
	type=$(preset_values CMAKE_BUILD_TYPE | awk '$1 == "bench" { print tolower($2) }')
	[ -n "$type" ] || fail "no bench preset" || return 1
	grep -qF "bench/run.sh builds the $type binary" <<<"$bench" ||
		fail "bench/README should say it builds the $type binary" || return 1
	# the tool's memory within its limit in every row
	awk -F'\t' '$3 + 0 > $4 + 0' memory.cells >over
	[ ! -s over ] || fail "the tool's memory is over its limit: $(cat over)" || return 1
	# and each row's limit the one run.sh works out for its size, by the
	# expression it passes (its bytes, or the pipe's size, in KiB)
	# shellcheck disable=SC2016 # run.sh's own words
	file_limit=$(sed -n 's/^[[:space:]]*memory_row "$where" "$label" $((\(.*\)))$/\1/p' "$run_sh")
	# shellcheck disable=SC2016
	pipe_limit=$(sed -n 's/^memory_row tmpfs "$label" $((\(.*\))) "$shm\/in"$/\1/p' "$run_sh")
	[ -n "$file_limit" ] && [ -n "$pipe_limit" ] || fail "no limits in run.sh" || return 1
	cut -f2,4 memory.cells | tr '\t' '|' >limits
	while IFS='|' read -r label limit; do
		if [ "$label" = "pipe $((pipe_size / 1048576)) MiB" ]; then
			kib=$((pipe_limit))
		else
			# shellcheck disable=SC2034 # the expression names it
			bytes=$(awk -F'|' -v l="$label" '$1 == l { print $2 }' <<<"$sizes")
			[ -n "$bytes" ] || fail "no size $label in run.sh" || return 1
			kib=$((file_limit))
		fi
		[ "$limit" = "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" ] ||
			fail "$label: the limit is $limit MiB, run.sh works out $kib KiB" || return 1
	done <limits
}

# The function's costs: the projects' images, payloads and rounds in the
# prose and in every row, as bench/function.sh sets them for a full run.
@test "the benchmark's README gives the images, payload and rounds bench/function.sh uses" {
	function_sh=$src/bench/function.sh
	bench=$(flat "$src/bench/README.md")
	# a full run's, the first value each is given
	value() { sed -n "s/^$1=\([0-9]*\)\$/\1/p" "$function_sh" | grep . || fail "no $1 in function.sh"; }
	images=$(value images) && payload=$(value payload) && runs=$(value rounds) || return 1
	grep -qF "four projects of $images images of $((payload / 1024)) kB ($payload B) each" <<<"$bench" ||
		fail "not $images images of $payload B" || return 1
	grep -qF "(SIZE, the tool given $payload)" <<<"$bench" || fail "not the tool given $payload" || return 1
	# each round's builds: the generators in turn, with one_build's jobs
	# shellcheck disable=SC2016 # function.sh's own words
	jobs=$(sed -n 's/^\t"$2" -C "$work\/$1\/$2" \(-j[0-9]*\) >\/dev\/null$/\1/p' "$function_sh")
	gens=$(sed -n 's/^for generator in \([a-z ]*\); do$/\1/p' "$function_sh")
	[ -n "$jobs" ] && [ -n "$gens" ] || fail "no build command in function.sh" || return 1
	builds=$(for g in $gens; do echo "$g $jobs"; done | sed '1!s/^/then with /' | paste -sd, | sed 's/,/, /g')
	grep -qF "from clean with $builds, the function's" <<<"$bench" ||
		fail "not: from clean with $builds" || return 1
	grep -qE "Measured on [0-9-]+ on the machine above, $runs rounds:" <<<"$bench" ||
		fail "not $runs rounds" || return 1
	# the table under the header function.sh prints
	header=$(sed -n 's/^echo "\(| built by .*|\)"$/\1/p' "$function_sh")
	[ -n "$header" ] || fail "function.sh prints no header" || return 1
	markdown_table bench/README.md "$header" | cut -f3-5 | tr '\t' '|' >rows
	[ -s rows ] || fail "no table of the function's costs" || return 1
	while read -r row; do
		[ "$row" = "$images|$payload B|$runs" ] ||
			fail "a row gives $row, function.sh $images|$payload B|$runs" || return 1
	done <rows
}

@test "the kernel's limit for one write and the benchmark's memory field are as the documents give them" {
	# Linux writes at most INT_MAX rounded down to a page in one call.
	page=$(getconf PAGESIZE) || fail "no page size"
	limit="2 GiB less $((page / 1024)) KiB"
	flat "$src/tool/tailstamp.1" | grep -qF "single write is limited to $limit," ||
		fail "the manual page should say $limit"
	# and wherever another document gives it
	flat_documents | grep -oE 'limit for (a single|one) write \([^)]*\)|single write is limited to [0-9]+ [A-Za-z]+ less [0-9]+ [A-Za-z]+' |
		grep -oE '[0-9]+ [A-Za-z]+ less [0-9]+ [A-Za-z]+' | sort -u >said
	[ "$(cat said)" = "$limit" ] || fail "the documents give $(cat said), not $limit"
	# the memory column is the field run.sh asks GNU time for
	field=$(grep -o "/usr/bin/time -f '[^']*'" "$src/bench/run.sh" | sed "s/.*-f '//; s/'$//")
	[ -n "$field" ] || fail "run.sh asks time for no field"
	grep -qF "(GNU time's $field)" <<<"$(flat "$src/bench/README.md")" ||
		fail "bench/README should name $field"
}

# The bounds are judged by the function's own check (the rule's script,
# which the function runs on SIZE): a range's ends are taken and the
# numbers just past them refused; a recipe's test lets through exactly
# that range.  (The values the README's table of calls gives as refused
# are called by readme.bats.)
@test "the SIZE range and the recipes' bound any document gives are the function's" {
	flat_documents >docs
	takes() { sh "$src/cmake/tailstamp-stamp.sh" size "$1" >/dev/null; }
	grep -oE 'number from [0-9]+ to [0-9]+' docs | sed 's/number from //; s/ to / /' >ranges
	[ -s ranges ] || fail "no range given" || return 1
	while read -r lo hi; do
		takes "$lo" && takes "$hi" || fail "from $lo to $hi: an end is refused" || return 1
		if [ "$lo" -gt 0 ] && takes "$((lo - 1))"; then
			fail "from $lo to $hi: $((lo - 1)) is taken too"
			return 1
		fi
		! takes "$((hi + 1))" || fail "from $lo to $hi: $((hi + 1)) is taken too" || return 1
	done <ranges
	# a recipe's test of the size it stamps, or of the one it refuses
	grep -oE '"\$\$?size" -(le|lt|gt|ge) [0-9]+' docs | sed 's/^[^-]*//' >tests
	[ -s tests ] || fail "no recipe's bound" || return 1
	while read -r op bound; do
		case $op in
		-le | -gt) ;;
		-lt | -ge) bound=$((bound - 1)) ;;
		*) fail "$op: no such test" || return 1 ;;
		esac
		takes "$bound" && ! takes "$((bound + 1))" ||
			fail "$op: $bound is not the largest size taken" || return 1
	done <tests
}

# The default target's name: the README's cut and bound, as the function
# cuts: the length it is kept to, the hash's share and the longest kept
# whole.
@test "the default target name's cut the README gives is the function's" {
	add_image=$src/cmake/tailstamp-add-image.cmake
	longest=$(sed -n 's/^ *if(length GREATER \([0-9]*\))$/\1/p' "$add_image")
	# shellcheck disable=SC2016 # CMake's variables, not the shell's
	cut_to=$(sed -n 's/^ *string(SUBSTRING "${target}" 0 \([0-9]*\) target)$/\1/p' "$add_image")
	# shellcheck disable=SC2016
	share=$(sed -n 's/^ *string(SUBSTRING "${hash}" 0 \([0-9]*\) hash)$/\1/p' "$add_image")
	[ -n "$longest" ] && [ -n "$cut_to" ] && [ -n "$share" ] ||
		fail "no cut in $add_image: $longest $cut_to $share" || return 1
	flat_documents | grep -oE 'cut to [0-9]+ characters and [0-9]+ of a hash where longer than [0-9]+' |
		sort -u >cuts
	[ -s cuts ] || fail "no document gives the cut" || return 1
	while read -r line; do
		[ "$line" = "cut to $cut_to characters and $share of a hash where longer than $longest" ] ||
			fail "the documents say $line; the function cuts to $cut_to and $share where longer than $longest" ||
			return 1
	done <cuts
}

# What the long test needs, from its own check of the room it has, and the
# sizes its tests' names give, as the README and CONTRIBUTING.md give them.
@test "the long test's need and sizes are the suite's own" {
	large=$src/tests/tool/large.bats
	need=$(sed -n 's/^[[:space:]]*room \([0-9][0-9]*\)$/\1/p' "$large" | sort -n | tail -n 1)
	[ -n "$need" ] || fail "no room asked for in large.bats" || return 1
	grep -qF "the long test wants $need GiB of free memory and disk" <<<"$(flat "$src/README.md")" ||
		fail "the README should say the long test wants $need GiB" || return 1
	grep -qF "less than $need GiB of free memory and disk for the long test" <<<"$(flat "$src/CONTRIBUTING.md")" ||
		fail "CONTRIBUTING.md should say $need GiB" || return 1
	entry=$(flat "$src/CONTRIBUTING.md" | grep -oE 'large\.bats \(labelled long\): [^;]*')
	grep -oE '(near|over) [0-9]+ GiB' <(grep '^@test' "$large") | sort -u >sizes
	[ -s sizes ] || fail "no sizes in large.bats's tests" || return 1
	while read -r size; do
		grep -qE "payloads (near|over) [0-9]+ GiB and (near|over) [0-9]+ GiB" <<<"$entry" &&
			grep -qF "$size" <<<"$entry" || fail "CONTRIBUTING.md's large.bats: not $size: $entry" || return 1
	done <sizes
}

# How the size is read and where it lies: the base the code converts in,
# the end of the image it is at, and the license the README names.
@test "the number's base, the size's place and bits, and the license the documents give are the code's" {
	base=$(grep -ohE 'strtoll\([^,]*, nullptr, [0-9]+\)' "$src"/tool/*.cpp | grep -oE '[0-9]+\)$' | tr -d ')')
	[ -n "$base" ] || fail "no strtoll call in tool/" || return 1
	flat_documents | grep -oE 'in base [0-9]+' | sort -u >bases
	[ -s bases ] || fail "no document gives the base" || return 1
	[ "$(cat bases)" = "in base $base" ] || fail "the documents give $(cat bases); the code reads in base $base" || return 1
	# the trailer's size field: the image's last four bytes, never its first
	printf 'abcdefgh' >p
	"$TAILSTAMP" p img 16909060 || return 1
	[ "$(tail -c 4 img | od -An -tx1 | tr -d ' ')" = 01020304 ] || fail "not at the end: $(od -An -tx1 img)" || return 1
	flat_documents | grep -oiE '(first|last) (four|4) bytes' | tr '[:upper:]' '[:lower:]' | sort -u >places
	[ "$(cat places)" = "last four bytes" ] || fail "the documents give the size's place as: $(cat places)" || return 1
	# which 32 bits of a larger number: the low ones
	"$TAILSTAMP" p img 4294967301 || return 1
	[ "$(tail -c 4 img | od -An -tx1 | tr -d ' ')" = 00000005 ] || fail "2^32 + 5 gives $(tail -c 4 img | od -An -tx1)" || return 1
	flat_documents | grep -oiE '(low|high|lower|upper)(est)? 32 bits' | tr '[:upper:]' '[:lower:]' | sort -u >bits
	[ "$(cat bits)" = "low 32 bits" ] || fail "the documents give the bits stored as: $(cat bits)" || return 1
	# the license: the LICENSE file's own name for it
	license=$(head -n 1 "$src/LICENSE")
	grep -qE "^${license% License}, see \`LICENSE\`\.$" "$src/README.md" ||
		fail "the README names another license than LICENSE's ($license)"
}

# The first moment a signed 32-bit time_t can't hold, as the documents
# name its month.
@test "the date past which a 32-bit time is wrong is the one the documents give" {
	month=$(LC_ALL=C date -u -d @2147483648 '+%B %Y') || return 1
	flat_documents | grep -oE 'dated past [A-Z][a-z]+ [0-9]{4}' | sort -u >said
	[ -s said ] || fail "no document gives the date" || return 1
	[ "$(cat said)" = "dated past $month" ] || fail "the documents give $(cat said), not $month" || return 1
}

# The factor the README gives for the figures .ci/run holds is the one
# its check allows, and the script it says holds them does.
@test "the factor the README gives for this machine's figures is the one they are held to, by the script it names" {
	factor=$(sed -n 's/.*BEGIN { exit !(s <= \([0-9]*\) \* m && m <= \1 \* s) }.*/\1/p' "$src/tests/lib/documents.bash")
	[ -n "$factor" ] || fail "no factor in near" || return 1
	said=$(in_words "$factor") || return 1
	flat "$src/README.md" | grep -qF "to each of its runs, within a factor of $said" ||
		fail "the README should give a factor of $said" || return 1
	# and the script it names holds, itself or through a script of the
	# project's it runs, every figure that any script holds
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	holder=$(readme_prose | grep -oE '`[^`]+` holds every figure above' | cut -d'`' -f2)
	[ -n "$holder" ] && [ -f "$src/$holder" ] || fail "the README names no script that holds its figures: '$holder'" || return 1
	project_files >files || return 1
	(cd "$src" && xargs grep -ohE "readme_figure '[^'[]+'") <files | sort -u >held_anywhere
	[ "$(wc -l <held_anywhere)" -ge 4 ] || fail "figures held: $(cat held_anywhere)" || return 1
	grep -oF -f files "$src/$holder" | sort -u >run_there
	(cd "$src" && xargs grep -ohE "readme_figure '[^'[]+'" "$holder") <run_there | sort -u >held_there
	missing=$(comm -23 held_anywhere held_there)
	[ -z "$missing" ] || fail "$holder doesn't hold: $missing" || return 1
}
