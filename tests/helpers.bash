# Shared by the suites and CI's scripts: each part of a job of its own.
# $TAILSTAMP is the binary under test, set by CTest so a stale copy is
# never run.
# shellcheck source=SCRIPTDIR/lib/run.bash
. "${BASH_SOURCE[0]%/*}/lib/run.bash"
# shellcheck source=SCRIPTDIR/lib/signals.bash
. "${BASH_SOURCE[0]%/*}/lib/signals.bash"
# shellcheck source=SCRIPTDIR/lib/held.bash
. "${BASH_SOURCE[0]%/*}/lib/held.bash"
# shellcheck source=SCRIPTDIR/lib/documents.bash
. "${BASH_SOURCE[0]%/*}/lib/documents.bash"
# shellcheck source=SCRIPTDIR/lib/project.bash
. "${BASH_SOURCE[0]%/*}/lib/project.bash"
