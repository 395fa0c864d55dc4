# shellcheck shell=bash
# The project's files, as git tracks them.

# project_files: the project's own files, one path a line relative to its
# folder, as git tracks them: the checkout may also hold a user's
# examples, builds or anything else, none of which is the project's.
project_files() {
	local top=${BASH_SOURCE[0]%/*}/../..
	git -C "$top" rev-parse --git-dir >/dev/null 2>&1 ||
		fail "$top is not a git checkout: the tests take the project's files from git" ||
		return 1
	# a tracked file deleted in the work tree is not there to copy
	git -C "$top" ls-files -z | (cd "$top" && while IFS= read -r -d '' f; do
		[ -e "$f" ] && printf '%s\n' "$f"
	done)
}

# project_copy DEST: a copy of the project's files in DEST, as a fresh
# clone has them, changes not yet committed included.
project_copy() {
	local top=${BASH_SOURCE[0]%/*}/../.. list
	mkdir -p "$1" || return 1
	list=$(mktemp) || return 1
	project_files >"$list" || return 1
	(cd "$top" && tar --verbatim-files-from -T "$list" -cf -) |
		tar -xf - -C "$1" || return 1
	rm -f "$list"
}
