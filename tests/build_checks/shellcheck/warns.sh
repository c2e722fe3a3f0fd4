#!/bin/sh
# A fixture that scripts/check_shell.sh must refuse: shellcheck warns that
# the unquoted command substitution splits into words (SC2046).
set -eu
ls -l $(dirname "$0")
