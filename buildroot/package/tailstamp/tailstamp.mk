################################################################################
#
# tailstamp
#
################################################################################

TAILSTAMP_VERSION = 1.0.0
# The tool is built from the checkout that holds this tree.
TAILSTAMP_SITE = $(BR2_EXTERNAL_TAILSTAMP_PATH)/..
TAILSTAMP_SITE_METHOD = local
TAILSTAMP_LICENSE = MIT
TAILSTAMP_LICENSE_FILES = LICENSE
# The checkout's own builds are no part of the source.
HOST_TAILSTAMP_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude=/build
HOST_TAILSTAMP_CONF_OPTS = -DTAILSTAMP_TESTS=OFF

$(eval $(host-cmake-package))
