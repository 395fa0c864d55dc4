#!/usr/bin/env bats
# What a user installs: the staged install, the manual page, the Debian
# package (its lintian check and hardening), the RPM (rpmlint with
# `package/rpmlint.toml`, its files and words, installed into and erased
# from an rpm root), both packages' reproducibility, the README's installs
# and uninstalls beside the Debian package in a dpkg root, every installed
# path a document gives, and the Buildroot package's version and license.

load ../helpers

@test "install stages the tool, its manual page, copyright and changelog" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	[ -x stage/bin/tailstamp ]
	gzip -t stage/share/man/man1/tailstamp.1.gz
	gzip -t stage/share/doc/tailstamp/changelog.gz
	grep -q '^License: Expat$' stage/share/doc/tailstamp/copyright
	printf 'abc' >in
	stage/bin/tailstamp in out 3
	expect_image out in 00000003
}

@test "the manual page renders without warnings and shows the usage" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	MANWIDTH=80 man --warnings -E UTF-8 -l stage/share/man/man1/tailstamp.1.gz \
		>page 2>warnings
	[ ! -s warnings ] || fail "warnings: $(cat warnings)"
	grep -q 'tailstamp infile outfile uncompressed-size' page
	grep -q 'Failed to allocate data buffer' page
	grep -q 'Input and output are the same file' page
	grep -q 'SIGXFSZ' page
	# and each way a document opens it: in a checkout, where man finds no
	# page installed, or else installed, where the staged install's is
	# the only one it finds
	project_copy checkout && mkdir none || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	(cd checkout && grep -ohE '`man [^`]+`( in the checkout)?' README.md CONTRIBUTING.md bench/README.md) |
		tr -d '`' | sort -u >ways
	[ "$(wc -l <ways)" -ge 2 ] && grep -q ' in the checkout$' ways ||
		fail "the documents open the page as: $(cat ways)" || return 1
	while read -r way; do
		manpath=$PWD/stage/share/man
		[[ $way != *" in the checkout" ]] || manpath=$PWD/none
		read -ra words <<<"${way% in the checkout}"
		(cd checkout && MANPATH=$manpath MANWIDTH=80 "${words[@]}") >shown 2>&1 &&
			grep -q 'tailstamp infile outfile uncompressed-size' shown ||
			fail "$way: $(head -n 3 shown)" || return 1
	done <ways
}

@test "the changelog is a Debian changelog of this version" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null
	zcat stage/share/doc/tailstamp/changelog.gz >changelog
	[ "$(dpkg-parsechangelog -l changelog -S Version)" = 1.0.0 ]
	[ "$(dpkg-parsechangelog -l changelog -S Source)" = tailstamp ]
}

@test "the Debian package builds, is lintian-clean, hardened, and its tool runs" {
	(cd "$BUILD_DIR" && cpack -G DEB -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	deb=$(ls pkg/tailstamp_*.deb)
	[ "$(dpkg-deb -f "$deb" Package)" = tailstamp ]
	[ "$(dpkg-deb -f "$deb" Section)" = utils ]
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= '
	# and the field the README says it takes from the libc is that one
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	field=$(readme_prose | grep -oE 'The `\.deb` takes its `[A-Za-z-]+` from' |
		grep -oE '`[A-Za-z-]+`' | tr -d '`')
	[ -n "$field" ] && dpkg-deb -f "$deb" "$field" | grep -q 'libc6 (>= ' ||
		fail "the README's ${field:-(none)} holds no libc6: $(dpkg-deb -f "$deb")"
	[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]
	lintian --allow-root --pedantic -I -E "$deb" >lintian.log 2>&1 ||
		fail "lintian failed: $(cat lintian.log)"
	[ ! -s lintian.log ] || fail "lintian: $(cat lintian.log)"
	dpkg-deb -x "$deb" root
	for f in usr/share/man/man1/tailstamp.1.gz \
		usr/share/doc/tailstamp/copyright \
		usr/share/doc/tailstamp/changelog.gz; do
		[ -f "root/$f" ] || fail "missing $f"
	done
	bin=root/usr/bin/tailstamp
	readelf -dW "$bin" >dynamic
	grep -q 'BIND_NOW' dynamic || fail "no BIND_NOW"
	grep -q 'Flags: NOW PIE' dynamic || fail "not PIE: $(grep FLAGS dynamic)"
	readelf -lW "$bin" | grep -q GNU_RELRO || fail "no RELRO"
	readelf -sW --dyn-syms "$bin" | grep -q __stack_chk_fail ||
		fail "no stack protector"
	! readelf -SW "$bin" | grep -q '\.comment' || fail ".comment section left"
	printf 'abc' >in
	"$bin" in out 0x10
	expect_image out in 00000000
	"$bin" in out 4096
	expect_image out in 00001000
}

@test "the RPM builds, is rpmlint-clean, and holds the tool, its manual page and license, nothing of Debian's" {
	(cd "$BUILD_DIR" && cpack -G 'DEB;RPM' -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	ls pkg/*.rpm >rpms
	[ "$(wc -l <rpms)" -eq 1 ] || fail "not one RPM: $(cat rpms)"
	rpm=$(cat rpms)
	deb=$(ls pkg/*.deb)
	# named as its own header says, as rpmlint expects
	[ "$(basename "$rpm")" = "$(rpm -qp --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm' "$rpm")" ] ||
		fail "named $rpm"
	[ "$(rpm -qp --qf '%{VERSION}' "$rpm")" = "$(dpkg-deb -f "$deb" Version)" ]
	rpmlint -c "$BATS_TEST_DIRNAME/../../package/rpmlint.toml" "$rpm" >rpmlint.log 2>&1 ||
		fail "rpmlint failed: $(cat rpmlint.log)"
	# rpmlint 2.7 counts what the settings filter out too
	grep -q ' 0 errors, 0 warnings, \([0-9]* filtered, \)\?0 badness;' rpmlint.log ||
		fail "rpmlint: $(cat rpmlint.log)"
	[ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ]
	# the Debian package's words, the summary capitalized
	summary=$(dpkg-deb -f "$deb" Description | head -n 1)
	[ "$(rpm -qp --qf '%{SUMMARY}' "$rpm")" = "${summary^}" ] ||
		fail "summary: $(rpm -qp --qf '%{SUMMARY}' "$rpm")"
	dpkg-deb -f "$deb" Description | tail -n +2 | sed 's/^ //' >deb_description
	rpm -qp --qf '%{DESCRIPTION}\n' "$rpm" >rpm_description
	cmp deb_description rpm_description || fail "description: $(cat rpm_description)"
	[ -n "$(rpm -qp --qf '%{PACKAGER}' "$rpm")" ]
	# every file and folder it owns, with its rpm flags: the license
	# marked as such, no folder but its own
	rpm -qp --qf '[%{FILENAMES}|%{FILEFLAGS:fflags}|%{FILEMODES:perms}\n]' "$rpm" >files
	cat >want <<-'FILES'
		/usr/bin/tailstamp||-rwxr-xr-x
		/usr/share/cmake/tailstamp||drwxr-xr-x
		/usr/share/cmake/tailstamp/tailstamp-add-image.cmake||-rw-r--r--
		/usr/share/cmake/tailstamp/tailstamp-config-version.cmake||-rw-r--r--
		/usr/share/cmake/tailstamp/tailstamp-config.cmake||-rw-r--r--
		/usr/share/cmake/tailstamp/tailstamp-stamp.sh||-rw-r--r--
		/usr/share/licenses/tailstamp||drwxr-xr-x
		/usr/share/licenses/tailstamp/LICENSE|l|-rw-r--r--
		/usr/share/man/man1/tailstamp.1.gz|d|-rw-r--r--
	FILES
	diff want files || fail "files differ (< wanted, > packed)"
	# the folders the README says it holds, each a folder of its files
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	sentence=$(readme_prose |
		grep -oE 'which gives `build/tailstamp-[^`]*\.rpm`, holding [^.;]*')
	# shellcheck disable=SC2016
	grep -oE '`/usr/[^`]*`' <<<"$sentence" | tr -d '`' >said
	[ "$(wc -l <said)" -ge 3 ] || fail "the README's folders of the RPM: $sentence"
	while read -r dir; do
		grep -q "^${dir%/}/" files ||
			fail "the README puts $dir in the RPM, which holds: $(cut -d'|' -f1 files)" || return 1
	done <said
	# the changelog is CHANGELOG.md's, newest first, headed by its
	# version-release
	rpm -qp --changelog "$rpm" >changelog
	head -n 1 changelog | grep -qE '^\* [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4} .+ - 1\.0\.0-1$' ||
		fail "changelog: $(head -n 1 changelog)"
	[ "$(grep -c '^- ' changelog)" -eq "$(grep -c '^- ' "$BATS_TEST_DIRNAME/../../CHANGELOG.md")" ] ||
		fail "changelog entries: $(cat changelog)"
}

@test "the RPM installs into an rpm root, runs, and erases to nothing" {
	(cd "$BUILD_DIR" && cpack -G RPM -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	# the folders a system has before any package of its own
	root=$PWD/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/licenses" \
		"$root/usr/share/cmake"
	find "$root" | sort >before
	# the README's own lines, each run against the root
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose |
		grep -oE '`rpm -[a-z] [^`]*`' | tr -d '`' >lines
	read -ra install < <(grep '^rpm -i ' lines) && read -ra erase < <(grep '^rpm -e ' lines) ||
		fail "no rpm lines in the README: $(cat lines)" || return 1
	[ "${install[2]}" = "$(basename pkg/*.rpm)" ] ||
		fail "the README installs ${install[2]}, the build packs $(basename pkg/*.rpm)" || return 1
	rpm --root "$root" --dbpath /var/lib/rpm "${install[1]}" --nodeps "pkg/${install[2]}" >rpm.log 2>&1 ||
		fail "${install[*]}: $(cat rpm.log)"
	stamps_quick_start "$root/usr/bin/tailstamp"
	rpm --root "$root" --dbpath /var/lib/rpm "${erase[@]:1}" >rpm.log 2>&1 ||
		fail "${erase[*]}: $(cat rpm.log)"
	find "$root" -path "$root/var" -prune -o -print | sort >after
	cmp before after || fail "left: $(comm -13 before after), gone: $(comm -23 before after)"
}

@test "two builds of the same source in different folders give the same packages" {
	export SOURCE_DATE_EPOCH=1766188800
	for d in one two; do
		project_copy "$d/src" || return 1
		cmake -S "$d/src" -B "$d/build" -DCMAKE_BUILD_TYPE=Release \
			>"$d.log" 2>&1 || fail "configure: $(cat "$d.log")"
		cmake --build "$d/build" >>"$d.log" 2>&1 || fail "build: $(cat "$d.log")"
		(cd "$d/build" && cpack -G 'DEB;RPM') >>"$d.log" 2>&1 ||
			fail "cpack: $(cat "$d.log")"
	done
	for p in one/build/*.deb one/build/*.rpm; do
		cmp "$p" "two/${p#one/}" || return 1
	done
	ls one/build/*.deb one/build/*.rpm >packages
	[ "$(wc -l <packages)" -eq 2 ] || fail "packages: $(cat packages)"
}

@test "the README's installs beside the Debian package: each uninstall removes its own alone, and the PATH it names holds the user's tool" {
	# A root of the test's own stands for the machine: a dpkg database
	# with the package installed, and the folders Debian makes under
	# /usr/local.  The README's lines run against it as written, build
	# being this build and the root under DESTDIR and HOME.
	root=$PWD/root
	mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
		"$root/usr/local/bin" "$root/usr/local/share/man" "$root/home/user"
	: >"$root/var/lib/dpkg/status"
	: >"$root/var/lib/dpkg/available"
	(cd "$BUILD_DIR" && cpack -G DEB -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	# libc6 is the machine's, not the root's
	dpkg --root="$root" --force-depends -i pkg/tailstamp_*.deb >dpkg.log 2>&1 ||
		fail "dpkg: $(cat dpkg.log)"
	find "$root" -path "$root/var" -prune -o ! -type d -print | sort >before
	# install kind|where its tool goes
	places='local|usr/local/bin/tailstamp
user|home/user/.local/bin/tailstamp
destdir|path/to/sysroot/usr/bin/tailstamp'
	runs() {
		local kind=$1 step=$2 name=$2
		[ "$kind" = local ] || name=$kind-$step
		readme example "$name" |
			sed "s|build|$BUILD_DIR|g; s|DESTDIR=/path|DESTDIR=$root/path|" >"$name.sh" ||
			return 1
		# The local install's lines name no root, so DESTDIR gives it
		# one; the user's goes under HOME.  With the machine's /usr
		# read-only, a line that misses the root fails here and installs
		# or removes nothing of the machine's.
		local into=HOME=$root/home/user
		[ "$kind" != local ] || into=DESTDIR=$root
		(export "${into?}" && machine_read_only "$BUILD_DIR" "$PWD" -- sh -e "$name.sh") >"$name.log" 2>&1 ||
			fail "$name: $(cat "$name.log")"
	}
	while IFS='|' read -r kind tool; do
		runs "$kind" install || return 1
		[ -x "$root/$tool" ] || fail "$kind: no $tool" || return 1
	done <<<"$places"
	# the folder the README says to put on PATH is the one the user's
	# install puts the tool in
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	hint=$(readme_prose | grep -oE 'put `[^`]*` on your `PATH`' | grep -oE '^put `[^`]*`' | sed 's/^put `//; s/`$//')
	[ -n "$hint" ] || fail "the README names no folder to put on PATH" || return 1
	[ "${hint/#\~/$root/home/user}" -ef "$(dirname "$root/$(grep '^user|' <<<"$places" | cut -d'|' -f2)")" ] ||
		fail "the README says to put $hint on PATH; the tool is in its install's bin" || return 1
	# Each uninstall in turn: its own files go, the others' and the
	# package's stay.
	left=$places
	while IFS='|' read -r kind tool; do
		runs "$kind" uninstall || return 1
		[ ! -e "$root/$tool" ] || fail "$kind: $tool left" || return 1
		left=$(grep -v "^$kind|" <<<"$left" || :)
		while IFS='|' read -r other otool; do
			[ -z "$other" ] || [ -x "$root/$otool" ] ||
				fail "$kind's uninstall removed $otool" || return 1
		done <<<"$left"
		dpkg --root="$root" -V tailstamp >verify 2>&1 &&
			[ ! -s verify ] || fail "after $kind: $(cat verify)" || return 1
	done <<<"$places"
	find "$root" -path "$root/var" -prune -o ! -type d -print | sort >after
	cmp before after || fail "left: $(comm -13 before after)"
	# the tool's own folders went with it; only the package's stay
	find "$root" -name tailstamp -type d | sort >folders
	dpkg --root="$root" -L tailstamp | grep '/tailstamp$' |
		sed "s|^|$root|" | while read -r f; do [ ! -d "$f" ] || echo "$f"; done |
		sort >package_folders
	[ -s package_folders ] || fail "the package lists no folder of its own"
	cmp folders package_folders || fail "folders left: $(cat folders)"
	# and the README's removal of the package itself, against the root
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	read -ra remove < <(readme_prose |
		grep -oE 'remove it with `dpkg [^`]*`' | grep -oE '`[^`]*`' | tr -d '`') ||
		fail "no dpkg removal in the README" || return 1
	dpkg --root="$root" "${remove[@]:1}" >dpkg.log 2>&1 || fail "${remove[*]}: $(cat dpkg.log)"
	! dpkg --root="$root" -s tailstamp >/dev/null 2>&1 || fail "${remove[*]} left the package"
	[ ! -e "$root/usr/bin/tailstamp" ] || fail "${remove[*]} left the tool"
}

# The Buildroot package's fields are the project's own: its version, the
# license the RPM declares, and the hash legal-info checks the license
# file against; the tree names this package and no other, by the option
# and prompt the README gives.
@test "the Buildroot tree's host package is this checkout at this version, license and license file, and the option and the tree the README sets" {
	br=$BATS_TEST_DIRNAME/../../buildroot
	mk=$br/package/tailstamp/tailstamp.mk
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
	[ -n "$version" ] || fail "no version in $BUILD_DIR/CMakeCache.txt"
	[ "$(sed -n 's/^TAILSTAMP_VERSION = //p' "$mk")" = "$version" ] ||
		fail "Buildroot's $(grep VERSION "$mk"), the project's $version"
	license=$(sed -n 's/^ *set(CPACK_RPM_PACKAGE_LICENSE \(.*\))$/\1/p' \
		"$BATS_TEST_DIRNAME/../../CMakeLists.txt")
	[ -n "$license" ] && [ "$(sed -n 's/^TAILSTAMP_LICENSE = //p' "$mk")" = "$license" ] ||
		fail "Buildroot's $(grep 'LICENSE =' "$mk"), the RPM's $license"
	files=$(sed -n 's/^TAILSTAMP_LICENSE_FILES = //p' "$mk")
	[ "$files" = LICENSE ] || fail "license files: $files"
	# the hash file: a sha256 line for each license file, and only those
	(cd "$BATS_TEST_DIRNAME/../.." && sha256sum "$files") | sed 's/^/sha256  /' >want
	grep '^sha256 ' "$br/package/tailstamp/tailstamp.hash" | tr -s ' ' >got
	tr -s ' ' <want | cmp - got || fail "hash: $(cat got), want $(cat want)"
	# the site is the checkout this tree is in
	# shellcheck disable=SC2016 # make's variable
	grep -qxF 'TAILSTAMP_SITE = $(BR2_EXTERNAL_TAILSTAMP_PATH)/..' "$mk" || fail "site"
	grep -qx 'name: TAILSTAMP' "$br/external.desc" || fail "the tree's name"
	grep -qx 'config BR2_PACKAGE_HOST_TAILSTAMP' "$br/package/tailstamp/Config.in.host" ||
		fail "no BR2_PACKAGE_HOST_TAILSTAMP"
	# the option the README sets, and the prompt it names it by, are the
	# tree's
	prompt=$(sed -n 's/^\tbool "\(.*\)"$/\1/p' "$br/package/tailstamp/Config.in.host")
	[ -n "$prompt" ] || fail "no prompt" || return 1
	# shellcheck disable=SC2016 # the backquotes are Markdown's
	readme_prose | grep -oE '`BR2_[A-Z_]+=y` \("[^"]*"\)' >option
	[ "$(cat option)" = "\`BR2_PACKAGE_HOST_TAILSTAMP=y\` (\"$prompt\")" ] ||
		fail "the README sets $(cat option), the tree's option is BR2_PACKAGE_HOST_TAILSTAMP ($prompt)" || return 1
	# the kind of package the documents say the tree has, by the kind the
	# tree's makefile makes
	# shellcheck disable=SC2016 # make's $(eval), not the shell's
	kind=$(sed -n 's/^\$(eval \$(\(host\)-[a-z]*-package))$/\1/p; s/^\$(eval \$([a-z]*-package))$/target/p' "$mk")
	[ -n "$kind" ] || fail "no package kind in $mk" || return 1
	# and what from: a local site is the checkout, fetched nowhere
	for doc in README.md CONTRIBUTING.md; do
		tr '\n' ' ' <"$BATS_TEST_DIRNAME/../../$doc" | tr -s ' ' |
			grep -oE '(host|target) package builds [^.]*' ||
			fail "$doc doesn't say what the tree's package builds" || return 1
	done >builds
	cut -d' ' -f1-3 builds | sort -u >kinds
	[ "$(cat kinds)" = "$kind package builds" ] || fail "the documents give $(cat kinds), the tree makes a $kind package" || return 1
	grep -qx 'TAILSTAMP_SITE_METHOD = local' "$mk" || fail "the tree's package is not built from a local site" || return 1
	! grep -vE '^[a-z]+ package builds (the tool from )?this checkout$' builds ||
		fail "the documents say it builds other than this checkout" || return 1
	# and the folder it names as the external tree, in the checkout, is
	# the one that describes it
	readme_prose | grep -oE 'BR2_EXTERNAL=/path/to/tailstamp/[^ `]*' | sed 's|^BR2_EXTERNAL=/path/to/tailstamp/||' >external
	[ -s external ] || fail "the README names no external tree" || return 1
	while read -r tree; do
		[ "$BATS_TEST_DIRNAME/../../$tree" -ef "$br" ] ||
			fail "the README's BR2_EXTERNAL is $tree, the tree is ${br##*/}" || return 1
	done <external
}

# Every path to a file or folder of the tool's that a document gives, in
# any of the prefixes it writes (a prefix, ~/.local, a DESTDIR root,
# Buildroot's HOST_DIR, which is a plain prefix, and $PWD/<name>, one a
# transcript makes in its own folder), is one that an install or a
# package puts there.
@test "every path of the tool's that a document gives is one an install or a package makes" {
	top=$BATS_TEST_DIRNAME/../..
	(cd "$BUILD_DIR" && cpack -G 'DEB;RPM' -B "$BATS_TEST_TMPDIR/pkg") >cpack.log 2>&1 ||
		fail "cpack: $(cat cpack.log)"
	cmake --install "$BUILD_DIR" --prefix "$PWD/stage" >/dev/null || return 1
	{
		(cd stage && find . -mindepth 1 | sed 's|^\.|/usr/local|')
		dpkg-deb -c pkg/tailstamp_*.deb | awk '{ print $NF }' | sed 's|^\.||; s|/$||'
		rpm -qlp pkg/tailstamp-*.rpm
	} | sort -u >made
	grep -qx /usr/bin/tailstamp made || fail "no package holds /usr/bin/tailstamp" || return 1
	# shellcheck disable=SC2016 # the prefixes' $ are the documents'
	for f in README.md CONTRIBUTING.md bench/README.md tool/tailstamp.1; do
		sed 's/\\-/-/g; s/\\f[BIRP]//g' "$top/$f"
	done | grep -oE '(~/\.local|\$HOME/\.local|\$\(?HOST_DIR\)?|<prefix>|\$PWD/[a-z]+|/path/to/sysroot/usr|/usr/local|/usr)(/[A-Za-z0-9._-]+)+/?' |
		grep tailstamp |
		sed -E 's#^(~/\.local|\$HOME/\.local|\$\(?HOST_DIR\)?|<prefix>|\$PWD/[a-z]+)/#/usr/local/#; s#^/path/to/sysroot/usr/#/usr/#; s#/+$##' |
		sort -u >given
	[ "$(wc -l <given)" -ge 5 ] || fail "too few paths found: $(cat given)" || return 1
	if grep -vxF -f made given >unknown; then
		fail "the documents give $(tr '\n' ' ' <unknown)where no install or package puts anything"
	fi
	# and none of the tool's paths under a variable that names no prefix
	# of those above
	# shellcheck disable=SC2016 # the variables are the documents'
	for f in README.md CONTRIBUTING.md bench/README.md tool/tailstamp.1; do
		sed 's/\\-/-/g; s/\\f[BIRP]//g' "$top/$f"
	done | grep -oE '\$\(?[A-Za-z_]+\)?/[A-Za-z0-9._/-]*tailstamp' |
		grep -vE '^(\$HOME/\.local|\$\(?HOST_DIR\)?|\$PWD/[a-z]+)/' >elsewhere || :
	[ ! -s elsewhere ] || fail "the documents give the tool's paths under $(cat elsewhere)" || return 1
}

# Two uninstalls at once, as two shells or two suites may run them, each
# stage their own: one never globs or removes the other's scratch folder.
@test "an uninstall stages in a folder of its own, and leaves another's alone" {
	cmake --install "$BUILD_DIR" --prefix "$PWD/p" >/dev/null || return 1
	# what another uninstall of this build, running now, has staged
	other=$BUILD_DIR/uninstall-scratch
	[ ! -e "$other" ] || fail "$other is there already" || return 1
	mkdir -p "$other/share/doc/tailstamp" && touch "$other/share/doc/tailstamp/staged"
	before=$(find "$BUILD_DIR" -maxdepth 1 -name 'uninstall-scratch*' | sort)
	# the other's folder is removed below whatever the run does
	status=0
	cmake -DPREFIX="$PWD/p" -P "$BUILD_DIR/uninstall.cmake" >uninstall.log 2>&1 || status=$?
	after=$(find "$BUILD_DIR" -maxdepth 1 -name 'uninstall-scratch*' | sort)
	[ -e "$other/share/doc/tailstamp/staged" ] && kept=yes || kept=
	rm -rf "$other"
	[ "$status" -eq 0 ] || fail "uninstall: $(cat uninstall.log)" || return 1
	[ -n "$kept" ] || fail "the uninstall removed another's staging" || return 1
	[ "$after" = "$before" ] || fail "the uninstall left its scratch folder: $after" || return 1
	[ -z "$(find p -type f)" ] || fail "left: $(find p -type f)" || return 1
}
