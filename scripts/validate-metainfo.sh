#!/bin/sh
# Validates the metainfo as strictly as appstreamcli can, but for the
# homepage, which the project does not have yet: appstream 1.0 warns of its
# lack (url-homepage-missing) and fails, while 0.16 has no such check, and
# refuses an override of a tag it does not know. Any other warning fails
# with both.
#   scripts/validate-metainfo.sh FILE
set -eu
homepage=--override=url-homepage-missing=info
if appstreamcli validate --no-net "$homepage" "$1" 2>&1 | grep -q "'url-homepage-missing' is not recognized"; then
    homepage=
fi
exec appstreamcli validate --no-net --pedantic ${homepage:+"$homepage"} "$1"
